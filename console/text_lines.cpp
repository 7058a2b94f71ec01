/*
 * Each call to next() takes bytes from the caller's FILE into one buffer, allocated once and
 * reused, until a line end, the end of input or a NUL byte. Once the ended flag is set, each later
 * call returns null without touching the file.
 */
#include "console/text_lines.h"

#include "console/console.h"

TextLines::TextLines(FILE* file, const char* name)
    : file_(file), name_(name), line_(new char[TEXT_LINE_MAX + 1]) {}

char* TextLines::next() {
    if (ended_) return nullptr;
    int length = 0;
    bool cut = false;
    for (;;) {
        int c = getc_unlocked(file_);
        if (c == EOF) {
            ended_ = true;
            failed_ = ferror(file_) != 0;
            // A last line without a line end is still returned, and null follows with the next
            // call; an empty file gives null at once.
            if (length == 0 && !cut) return nullptr;
            break;
        }
        if (c == 0) {
            ended_ = failed_ = true;
            print("Warning: %s holds a NUL byte in line %d, it is no text: reading stops\n", name_,
                  number_ + 1);
            return nullptr;
        }
        if (c == '\n') break;
        if (c == '\r') {
            int after = getc_unlocked(file_);
            if (after != '\n' && after != EOF) ungetc(after, file_);
            break;
        }
        if (length < TEXT_LINE_MAX) {
            line_[length++] = char(c);
        } else if (!cut) {
            cut = true;
            print("Warning: line %d of %s is longer than %d characters, the rest of it is skipped\n",
                  number_ + 1, name_, TEXT_LINE_MAX);
        }
    }
    line_[length] = 0;
    number_++;
    return line_.get();
}
