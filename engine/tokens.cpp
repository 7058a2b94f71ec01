// Splitting command text into tokens.
#include <cstring>

#include "engine/engine.h"

int tokenize(char* text, char** tokens, int max_tokens) {
    static const char delimiters[] = " \n\r\t";
    int n = 0;
    char* p = text;
    // Keeps one entry free for the closing nullptr; further words are ignored.
    while (n < max_tokens - 1) {
        p += strspn(p, delimiters);
        if (*p == 0) break;
        tokens[n++] = p;
        p += strcspn(p, delimiters);
        // Ends the token inside text itself, never stepping past the final zero.
        if (*p) *p++ = 0;
    }
    tokens[n] = nullptr;
    return n;
}
