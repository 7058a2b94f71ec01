// Lines of a text file (EPD positions, PGN games, the start-up file), read
// with bounded memory whatever the file holds.
#pragma once

#include <cstdio>
#include <memory>

// A line ends at "\n", "\r\n" or a lone "\r" (old Mac files). It holds at
// most TEXT_LINE_MAX characters; of a longer line the rest is read past,
// with one message. A NUL byte means the file is no text (a binary file,
// /dev/zero): reading stops there, with one message.
class TextLines {
  public:
    static constexpr int TEXT_LINE_MAX = 65536;

    // Reads `file` (opened by the caller); `name` is shown in the messages.
    TextLines(FILE* file, const char* name);

    // The next line without its end, or nullptr at the end of the text.
    // The line stays valid until the next call.
    char* next();
    int line_number() const { return number_; }  // of the line last returned
    // Reading stopped early: at a NUL byte, or on a read error.
    bool failed() const { return failed_; }

  private:
    FILE* file_;
    const char* name_;
    std::unique_ptr<char[]> line_;
    int number_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};
