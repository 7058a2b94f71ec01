// Start-up as a GUI sees it: the real binary in a run folder of its own,
// with its start-up file, command line and standard input.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "text_match.h"
#include "transcript_util.h"

using transcript::RunFolder;
using transcript::Transcript;
using transcript::run_morvane;
using transcript::without_process_lines;

namespace {

const std::string LOADER_LINES = "EgbbProbe not Loaded!\nloading_time = 0s\n";

// Fills all but the last byte of a zeroed buffer, so the name stays terminated even when it has to
// be cut.
std::string this_host() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

std::string repeat(const std::string& text, int n) {
    std::string result;
    for (int i = 0; i < n; i++) result += text;
    return result;
}

// What the start-up file printed: the text between "feature done=0" and
// the loader's lines.
std::string startup_file_output(const Transcript& t) {
    // The search pinned to position 0 is a prefix test. A missing mark gives a text in angle
    // brackets, so the failing comparison shows which one was absent.
    const std::string head = "feature done=0\n";
    if (t.out.rfind(head, 0) != 0) return "<no feature line>";
    size_t end = t.out.find(LOADER_LINES);
    if (end == std::string::npos) return "<no loader lines>";
    return t.out.substr(head.size(), end - head.size());
}

// What the command line and the input printed: everything after the
// process line.
std::string session_output(const Transcript& t) {
    // Cutting after the newline behind the pid drops the host name and pid, which differ between
    // machines and runs, so the rest can be compared exactly.
    size_t at = t.out.find(" : pid ");
    if (at == std::string::npos) return "<no process line>";
    return t.out.substr(t.out.find('\n', at) + 1);
}

}  // namespace

TEST(Startup, PrintsItsLinesAndEndsOnQuit) {
    RunFolder run;
    Transcript t = run_morvane(run, "quit\n");
    std::vector<std::string> lines = t.lines();
    // A fatal check, because the lines are indexed below: with fewer than six, going on would read
    // past the end of the vector.
    ASSERT_EQ(lines.size(), 6u) << t.out;
    EXPECT_EQ(lines[0], "feature done=0");
    EXPECT_EQ(lines[1], "EgbbProbe not Loaded!");
    EXPECT_EQ(lines[2], "loading_time = 0s");
    EXPECT_TRUE(text_match::matches(lines[3], ("Process [0/1] on " + this_host() + " : pid %d").c_str()))
        << lines[3];
    EXPECT_EQ(lines[4], "Process [0/1] terminated.");
    EXPECT_EQ(lines[5], "Bye Bye");
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(t.clean()) << t.err;
}

TEST(Startup, EndOfInputEndsTheEngineQuietly) {
    RunFolder run;
    Transcript t = run_morvane(run, "name Eve\n");
    // Without "quit" the greeting is the whole session: neither "Process [0/1] terminated." nor
    // "Bye Bye" follows, yet the exit status is 0.
    EXPECT_EQ(session_output(t), "Hello Eve!\n");
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(t.clean()) << t.err;
}

struct StartupFileCase {
    const char* name;
    std::string ini;
    std::string expected;          // printed while the file runs
    const char* link_to = nullptr;  // morvane.ini is a link to this file instead
};

TEST(Startup, StartupFileRules) {
    // With "name " in front these 250 characters fill exactly 255, so the "#y" added in the
    // long-line row falls at the start of the next buffer load, where it could be mistaken for a
    // comment.
    const std::string long_name(250, 'x');
    // Where the file is cut or reading stops, the warning precedes the first reply: the text is
    // read before its commands run. The token row keeps 255 tokens: "name", "A" and 253 of the 300
    // "zz". The length row keeps 20 of 25 words of 99 characters, 2000 characters with their
    // separators. The NUL is appended as a char, since a literal holding it would be cut there
    // when turned into a std::string.
    const StartupFileCase cases[] = {
        {"comments and blank lines only", "# a comment\n/ another\n\n#name X\n//name Y\n", ""},
        {"a space first is no comment", " #name\n", "Error (unknown command): #name\n"},
        {"lines are joined", "name\nAlice\n", "Hello Alice!\n"},
        {"last line without newline", "name Bob", "Hello Bob!\n"},
        {"carriage returns", "name Carol\r\nname Dan\r\n", "Hello Carol!\nHello Dan!\n"},
        {"commands follow one another", "name A name B\n\nname C\n", "Hello A!\nHello B!\nHello C!\n"},
        // A line beyond the 255-character line buffer stays one line: its
        // continuation is neither a comment nor a new token.
        {"long line continues", "name " + long_name + "#y\n", "Hello " + long_name + "#y!\n"},
        {"long comment stays a comment", "#" + std::string(300, 'c') + " name Z\n", ""},
        {"too many tokens", "name A\n" + repeat("zz\n", 300),
         "Warning: start-up file too long, truncated\nHello A!\n" +
             repeat("Error (unknown command): zz\n", 253)},
        {"too long", repeat(std::string(99, 'q') + "\n", 25),
         "Warning: start-up file too long, truncated\n" +
             repeat("Error (unknown command): " + std::string(99, 'q') + "\n", 20)},
        {"a comment longer than any line", "#" + std::string(100000, 'c') + "\nname A\n",
         "Warning: line 1 of morvane.ini is longer than 65536 characters, the rest of it is "
         "skipped\nHello A!\n"},
        {"old Mac line ends", "#c\rname A\r/x\rname B", "Hello A!\nHello B!\n"},
        {"a NUL byte ends the text", std::string("name A\n") + '\0' + "name B\n",
         "Warning: morvane.ini holds a NUL byte in line 2, it is no text: reading stops\n"
         "Hello A!\n"},
        {"an endless file", "",
         "Warning: morvane.ini holds a NUL byte in line 1, it is no text: reading stops\n",
         "/dev/zero"},
        {"protover answers at once",
         "protover 2\n",
         "feature sigint=0 sigterm=0 setboard=1 draw=0 colors=0 name=1 "
         "myname=\"Morvane_2.5 beta QZ (Cluster)\"\n"
         "feature exclude=1 option=\"MultiPV -spin 1 1 64\"\nfeature done=1\n"},
    };
    for (const StartupFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder run;
        run.write("morvane.ini", c.ini);
        // create_symlink throws when the name is taken, so the file just written has to go first.
        // /dev/zero gives bytes without end and no newline, so the run ends only if reading stops
        // by itself at the NUL.
        if (c.link_to) {
            std::filesystem::remove(run.path() / "morvane.ini");
            std::filesystem::create_symlink(c.link_to, run.path() / "morvane.ini");
        }
        Transcript t = run_morvane(run, "quit\n");
        EXPECT_EQ(startup_file_output(t), c.expected);
        EXPECT_TRUE(t.has_line("Bye Bye"));
        EXPECT_TRUE(t.clean()) << t.err;
    }
}

TEST(Startup, QuitInTheStartupFileEndsBeforeMpi) {
    RunFolder run;
    run.write("morvane.ini", "name A\nquit\nname B\n");
    Transcript t = run_morvane(run, "name C\n");
    // The whole output is compared, as it has no loader lines or process line for the helpers to
    // cut at. "name B" after the quit and "name C" on standard input both stay without a reply.
    EXPECT_EQ(t.out, "feature done=0\nHello A!\nBye Bye\n");
    EXPECT_EQ(t.status, 0);
}

struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string expected;  // after the process line
};

TEST(Startup, CommandLineRunsBeforeTheInput) {
    // The start-up file's limits show here too: 255 of 300 short tokens run, and 20 of 25 long
    // ones. Both rows give empty input, so no farewell lines follow the errors.
    const CommandLineCase cases[] = {
        {"no arguments", {}, "name In\n", "Hello In!\n"},
        {"separate words", {"name", "Bob"}, "name In\n", "Hello Bob!\nHello In!\n"},
        {"one quoted argument", {"name Bob"}, "name In\n", "Hello Bob!\nHello In!\n"},
        {"quit ends before the input", {"quit"}, "name In\n", "Process [0/1] terminated.\nBye Bye\n"},
        {"too many tokens", std::vector<std::string>(300, "zz"), "",
         "Warning: command line too long, truncated\n" + repeat("Error (unknown command): zz\n", 255)},
        {"too long", std::vector<std::string>(25, std::string(99, 'q')), "",
         "Warning: command line too long, truncated\n" +
             repeat("Error (unknown command): " + std::string(99, 'q') + "\n", 20)},
    };
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder run;
        Transcript t = run_morvane(run, c.input, c.args);
        EXPECT_EQ(session_output(t), c.expected);
        EXPECT_EQ(t.status, 0);
        EXPECT_TRUE(t.clean()) << t.err;
    }
}

TEST(Startup, QuotedAndSeparateArgumentsGiveTheSameTokens) {
    RunFolder a, b;
    Transcript quoted = run_morvane(a, "quit\n", {"ht 64"});
    Transcript separate = run_morvane(b, "quit\n", {"ht", "64"});
    EXPECT_EQ(without_process_lines(quoted.out), without_process_lines(separate.out));
    // Two equal error messages would satisfy the comparison above, so the reply must also begin
    // with "ht ".
    EXPECT_NE(session_output(quoted).rfind("ht ", 0), std::string::npos) << quoted.out;
}

TEST(Startup, LongInputLinesArriveInPieces) {
    RunFolder run;
    // 255 characters end in the middle of "name": the pieces are separate
    // command lines, so "na" and "me" are no commands and "Bob" is no name.
    Transcript t = run_morvane(run, std::string(253, ' ') + "name Bob\nname Al\n");
    // The 253 spaces and "na" make up the first 255 characters, and "me Bob" is the second piece.
    // The next line starts afresh and is read whole.
    EXPECT_EQ(session_output(t),
              "Error (unknown command): na\nError (unknown command): me\n"
              "Error (unknown command): Bob\nHello Al!\n");
    EXPECT_TRUE(t.clean()) << t.err;
}

TEST(Startup, LogRecordsTheDialogueWithTimeStamps) {
    RunFolder run;
    run.write("morvane.ini", "log on\n");
    // The format specifiers in the name must reach the log as plain text; used as a printf format,
    // they would refer to arguments that do not exist.
    Transcript t = run_morvane(run, "name %s%n\nquit\n", {"name", "Bob"});
    std::string log = run.read("log/log000.txt");
    // Logging starts when the start-up file runs "log on", so the feature line printed earlier is
    // absent and the loader's lines come first.
    EXPECT_TRUE(log.rfind("EgbbProbe not Loaded!\nloading_time = 0s\nProcess ", 0) == 0)
        << log;
    // A match has to reach the end of the text, so nothing may follow "Bye Bye". The leading "%*"
    // takes up the part before "Hello Bob!". Input lines carry a time stamp; the command-line
    // reply stands above the separator without one.
    EXPECT_TRUE(text_match::matches(
        log, "%*Hello Bob!\n==============================\n<%d>name %%s%%n\n"
             "Hello %%s%%n!\n<%d>quit\nProcess [0/1] terminated.\nBye Bye\n"))
        << log;
    EXPECT_TRUE(t.clean()) << t.err;
}

TEST(Startup, LoadsTheBitbaseLibraryFromItsPath) {
    struct {
        std::string path;
        bool loads;
    } cases[] = {{EGBB_LIBRARY_DIR, true}, {std::string(EGBB_LIBRARY_DIR) + "/", true}, {"./nowhere/", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RunFolder run;
        run.write("morvane.ini", "egbb_path " + c.path + "\n");
        Transcript t = run_morvane(run, "quit\n");
        // The failure line must appear exactly when the load should fail. The directory is tried
        // with and without a closing slash, and both forms have to work.
        EXPECT_EQ(t.has_line("EgbbProbe not Loaded!"), !c.loads) << t.out;
        EXPECT_TRUE(t.has_line("loading_time = 0s"));
        EXPECT_TRUE(t.clean()) << t.err;
    }
}

// ---------------------------------------------------------------- two processes

struct ClusterCase {
    const char* name;
    std::string input;
    bool quit;
};

TEST(Startup, TwoProcessesStartAndEndTogether) {
    if (std::string(MPIEXEC_PATH).empty()) GTEST_SKIP() << "no mpiexec";
    const ClusterCase cases[] = {{"quit", "name X\nquit\n", true}, {"end of input", "name X\n", false}};
    for (const ClusterCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder run;
        Transcript t = transcript::run_program({MPIEXEC_PATH, "-n", "2", transcript::morvane_binary()}, c.input,
                                               run.str(), {}, 60000);
        EXPECT_FALSE(t.timed_out);
        EXPECT_EQ(t.status, 0) << t.err;
        // Only the host writes to the GUI's stream; the worker's start-up
        // lines go to its log.
        EXPECT_EQ(t.count_lines("feature done=0"), 1);
        EXPECT_EQ(t.count_lines("EgbbProbe not Loaded!"), 1);
        std::string host = this_host();
        int reports = 0;
        for (const std::string& line : t.lines()) {
            reports += text_match::matches(line, ("Process [0/2] on " + host + " : pid %d").c_str());
            EXPECT_EQ(line.find("Process [1/2] on "), std::string::npos) << line;
        }
        EXPECT_EQ(reports, 1) << t.out;
        std::string logs;
        // The files are joined in whatever order the directory gives them, so the check below
        // looks for the worker's lines as one connected run and does not depend on a file name.
        for (const auto& entry : std::filesystem::directory_iterator(run.path() / "log"))
            logs += run.read("log/" + entry.path().filename().string());
        EXPECT_NE(logs.find("feature done=0\nEgbbProbe not Loaded!\nloading_time = 0s\nProcess [1/2] on "),
                  std::string::npos)
            << logs;
        EXPECT_EQ(t.count_lines("Hello X!"), 1);  // only the host reads the input
        // End of input stops both processes with status 0 but without farewell lines; after "quit"
        // each of the two reports its end.
        EXPECT_EQ(t.has_line("Process [0/2] terminated."), c.quit);
        EXPECT_EQ(t.has_line("Process [1/2] terminated."), c.quit);
        EXPECT_EQ(t.has_line("Bye Bye"), c.quit);
        EXPECT_TRUE(t.clean()) << t.err;
    }
}

// A rank that cannot start (no start-up file in its folder, or one that
// stops it) ends the whole job: one line on the host's output says which,
// the input is never read, and no worker line reaches the GUI.
TEST(Startup, AJobEndsWhenOneOfItsProcessesCannotStart) {
    if (std::string(MPIEXEC_PATH).empty()) GTEST_SKIP() << "no mpiexec";
    struct {
        const char* name;
        bool worker_ini;
        std::string worker_text;
        const char* reason;
    } cases[] = {{"no start-up file", false, "", "Morvane.ini not found!"},
                 {"quit in the start-up file", true, "quit\n", "its start-up file stopped it"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder run;
        RunFolder worker(c.worker_ini);
        if (c.worker_ini) worker.write("morvane.ini", c.worker_text);
        // The colon separates two program blocks of one MPI job. Ranks follow the order of the
        // blocks, so process 0 runs in the folder that can start and process 1, through -wdir, in
        // the one that cannot.
        Transcript t = transcript::run_program({MPIEXEC_PATH, "-n", "1", transcript::morvane_binary(), ":", "-n",
                                                "1", "-wdir", worker.str(), transcript::morvane_binary()},
                                               "name X\n", run.str(), {}, 60000);
        EXPECT_FALSE(t.timed_out);
        EXPECT_EQ(t.status, 0) << t.err;
        const std::string error =
            std::string("Error (job start): process 1 of 2 did not start (") + c.reason + "); the job ends";
        // Comparing the complete list of lines also rules out a reply to "name X", a process line
        // and any output of the worker.
        EXPECT_EQ(t.lines(), (std::vector<std::string>{"feature done=0", "EgbbProbe not Loaded!",
                                                       "loading_time = 0s", error}))
            << t.out;
        EXPECT_TRUE(t.clean()) << t.err;
    }
}
