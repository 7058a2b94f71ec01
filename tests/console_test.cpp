// Tokens, the print routines and the numbered log files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/engine.h"
#include "transcript_util.h"

using transcript::RunFolder;
using transcript::run_morvane;

// ---------------------------------------------------------------- tokenize

struct TokenCase {
    // The expected list leaves out the closing null, which is checked separately.
    const char* text;
    std::vector<std::string> tokens;
};

TEST(Tokenize, SplitsAtEveryDelimiterAndEndsWithNull) {
    const TokenCase cases[] = {
        {"", {}},
        {" \t\r\n ", {}},
        {"quit", {"quit"}},
        {"  sd 4\tgo\r\n", {"sd", "4", "go"}},
        {"setboard 8/8/8/8/8/8/8/K6k w - -\n", {"setboard", "8/8/8/8/8/8/8/K6k", "w", "-", "-"}},
        {"name\nAlice\n", {"name", "Alice"}},  // joined start-up file lines
        {"#x %s %n", {"#x", "%s", "%n"}},
    };
    for (const TokenCase& c : cases) {
        // tokenize takes a modifiable buffer, so the literal is copied into a string first, and
        // that string stays alive while the tokens are compared.
        std::string text = c.text;
        char* tokens[MAX_TOKENS];
        int n = tokenize(text.data(), tokens, MAX_TOKENS);
        ASSERT_EQ(n, int(c.tokens.size())) << '"' << c.text << '"';
        for (int i = 0; i < n; i++) EXPECT_EQ(tokens[i], c.tokens[size_t(i)]);
        // The null sits at index n and is not part of the returned count.
        EXPECT_EQ(tokens[n], nullptr);
    }
}

TEST(Tokenize, KeepsAtMostOneTokenLessThanTheListHolds) {
    std::string text;
    for (int i = 0; i < 300; i++) text.append("t").append(std::to_string(i)).append(" ");
    char* tokens[MAX_TOKENS];
    // The last slot is kept for the null. Tokens are numbered from 0, so finding "t254" at index
    // MAX_TOKENS - 2 means that 255 were kept and the remaining 45 dropped.
    EXPECT_EQ(tokenize(text.data(), tokens, MAX_TOKENS), MAX_TOKENS - 1);
    EXPECT_STREQ(tokens[MAX_TOKENS - 2], "t254");
    EXPECT_EQ(tokens[MAX_TOKENS - 1], nullptr);

    char* small[3];
    std::string three = "a b c";
    // With three slots, "a" and "b" are kept, "c" is dropped and the third slot takes the null.
    EXPECT_EQ(tokenize(three.data(), small, 3), 2);
    EXPECT_EQ(small[2], nullptr);
}

// ---------------------------------------------------------------- print

// Standard output redirected into a pipe, and a log file, for one test.
class PrintTest : public ::testing::Test {
protected:
    // Flushing first sends text buffered before the test to the real output and not into the pipe.
    // After dup2 the extra write end is closed, so descriptor 1 is the pipe's only writer here.
    // The engine's log globals are saved because they outlive the test.
    void SetUp() override {
        fflush(stdout);
        saved_stdout_ = dup(1);
        ASSERT_EQ(pipe(pipe_), 0);
        dup2(pipe_[1], 1);
        close(pipe_[1]);
        transcript::set_nonblocking(pipe_[0]);
        saved_log_ = log_file;
        saved_enabled_ = log_enabled;
        log_file = tmpfile();
        ASSERT_NE(log_file, nullptr);
        log_enabled = true;
    }
    // Restoring the output again does nothing if console() has already done it. The temporary log
    // is closed before the global gets its old value back, since afterwards the pointer to it
    // would be lost.
    void TearDown() override {
        restore_stdout();
        close(pipe_[0]);
        fclose(log_file);
        log_file = saved_log_;
        log_enabled = saved_enabled_;
    }
    // Everything printed so far; standard output is back to normal
    // afterwards, so that failures show.
    std::string console() {
        // This closes the pipe's last write end, so the loop below ends once the pipe is drained.
        // Nothing is flushed here, so only text that print has already pushed out to descriptor 1
        // is seen. The pipe is not read before this point, so a test's whole output has to fit
        // into it.
        restore_stdout();
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(pipe_[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
        return text;
    }
    void restore_stdout() {
        // The -1 set below marks the output as restored, which lets both console() and TearDown()
        // call this in either order.
        if (saved_stdout_ < 0) return;
        dup2(saved_stdout_, 1);
        close(saved_stdout_);
        saved_stdout_ = -1;
    }
    std::string log() {
        std::string text;
        // rewind also writes out pending text, which a stream needs between writing and reading.
        // Reading to the end leaves the position there, so later log output is appended and log()
        // can be called again.
        rewind(log_file);
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, log_file)) > 0;) text.append(buffer, n);
        return text;
    }

private:
    int saved_stdout_ = -1;
    int pipe_[2] = {-1, -1};
    FILE* saved_log_ = nullptr;
    uint8_t saved_enabled_ = 0;
};

TEST_F(PrintTest, ConsoleAndLogGetTheSameText) {
    std::string long_name(5000, 'x');  // beyond the formatting buffer on the stack
    print("Hello %s!\n", "Bob");
    print("%d %s|\n", 7, long_name.c_str());
    std::string expected = "Hello Bob!\n7 " + long_name + "|\n";
    EXPECT_EQ(console(), expected);
    EXPECT_EQ(log(), expected);
}

TEST_F(PrintTest, LogOnlyRoutinesLeaveTheConsoleAlone) {
    print_log("[%d] ", 3);
    print_log_text("time %s %d\n");  // outside text is never a format
    // Taken before logging is switched off; the second reading at the end must be identical, which
    // shows that none of the three later calls reached the file.
    std::string logged = log();
    log_enabled = false;
    print("console only\n");
    print_log("lost\n");
    print_log_text("lost\n");
    EXPECT_EQ(logged, "[3] time %s %d\n");
    EXPECT_EQ(console(), "console only\n");
    EXPECT_EQ(log(), "[3] time %s %d\n");
}

// ---------------------------------------------------------------- log files and a missing start-up file

// The engine exits right after the log is chosen when no morvane.ini is
// there, so these runs are quick.
TEST(StartupFile, MissingFileEndsTheProcessQuietly) {
    RunFolder run(false);
    // "name X" would answer "Hello X!", so the exact output below also shows that no command was
    // carried out.
    auto t = run_morvane(run, "quit\n", {"name", "X"});
    EXPECT_EQ(t.out, "feature done=0\nMorvane.ini not found!\n");
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(t.clean()) << t.err;
}

struct LogCase {
    const char* name;
    std::vector<int> present;  // log numbers that exist before the start
    int expected;              // the number written
};

TEST(LogFile, TakesTheFirstFreeNumber) {
    std::vector<int> all(1000);
    for (int i = 0; i < 1000; i++) all[size_t(i)] = i;
    const LogCase cases[] = {
        {"none", {}, 0},
        {"five", {0, 1, 2, 3, 4}, 5},
        {"gap at 3", {0, 1, 2, 4}, 3},
        {"all taken", all, 0},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder run(false);
        auto name = [](int n) {
            char text[32];
            snprintf(text, sizeof text, "log/log%03d.txt", n);
            return std::string(text);
        };
        // The old files have content, so an empty file at the expected number proves that a reused
        // log was emptied and not appended to.
        for (int n : c.present) run.write(name(n), "old");
        run_morvane(run, "");
        EXPECT_TRUE(run.exists(name(c.expected)));
        EXPECT_EQ(run.read(name(c.expected)), "");  // created afresh (logging is off)
        int files = 0;
        for (auto& entry : std::filesystem::directory_iterator(run.path() / "log")) files += entry.is_regular_file();
        // When all thousand were taken only the new file may be left, so the other 999 must be
        // gone. Otherwise the old files stay and one is added: five become six.
        int expected_files = c.present.size() == 1000 ? 1 : int(c.present.size()) + 1;
        EXPECT_EQ(files, expected_files);
    }
}

TEST(LogFile, NoLogFolderMeansNoLog) {
    // The second argument leaves out the log folder. The engine must not create it and still ends
    // normally.
    RunFolder run(false, false);
    auto t = run_morvane(run, "");
    EXPECT_EQ(t.status, 0);
    EXPECT_FALSE(run.exists("log"));
}
