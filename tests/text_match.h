// A small pattern match for output lines. In a pattern "%d" is an integer
// (optional minus sign, digits), "%f" a decimal number, "%_" one or more
// spaces, "%*" any text (also none); every other character stands for
// itself.
#pragma once

#include <cctype>
#include <string>

namespace text_match {

inline bool match_at(const char* t, const char* p) {
    for (;; p++, t++) {
        if (*p == 0) return *t == 0;
        if (*p != '%') {
            if (*t != *p) return false;
            continue;
        }
        switch (*++p) {
            case '*':
                for (const char* rest = t;; rest++) {
                    if (match_at(rest, p + 1)) return true;
                    if (*rest == 0) return false;
                }
            case 'd':
            case 'f': {
                if (*t == '-') t++;
                if (!isdigit((unsigned char)*t)) return false;
                while (isdigit((unsigned char)*t)) t++;
                if (*p == 'f' && *t == '.') {
                    t++;
                    while (isdigit((unsigned char)*t)) t++;
                }
                t--;
                break;
            }
            case '_':
                if (*t != ' ') return false;
                while (t[1] == ' ') t++;
                break;
            default:
                if (*t != *p) return false;  // "%%" and the like: the character itself
        }
    }
}

inline bool matches(const std::string& text, const char* pattern) {
    return match_at(text.c_str(), pattern);
}

}  // namespace text_match
