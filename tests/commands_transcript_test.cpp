// The command interpreter seen from outside: command scripts piped into the
// engine binary, and what it answers. No script here starts a search.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "transcript_util.h"

namespace {

using transcript::RunFolder;
using transcript::run_morvane;
using transcript::Transcript;

// What the engine printed after its start-up lines.
std::string after_startup(const std::string& out) {
    // The line holding " : pid " is taken as the last start-up line, and the text after its
    // newline is returned. Without that marker the whole output comes back, so a failed comparison
    // shows what was printed instead. A marker line with no newline gives an empty string.
    size_t start = out.find(" : pid ");
    if (start == std::string::npos) return out;
    size_t end = out.find('\n', start);
    return end == std::string::npos ? "" : out.substr(end + 1);
}

// Every call gets its own folder and its own process, so no position, setting or log carries over
// from one script to the next. The checks on error output and exit status do not stop the run, so
// the caller still gets the text to compare.
std::string run_script(const std::string& script, const std::vector<std::string>& args = {}) {
    RunFolder run;
    Transcript t = run_morvane(run, script, args);
    EXPECT_TRUE(t.clean()) << t.err;
    EXPECT_EQ(t.status, 0);
    return after_startup(t.out);
}

// The full reply to "d": an empty line, eight tab-indented ranks from the eighth down to the first
// with '_' for an empty square, then the position as FEN with both counters.
const char* const start_board =
    "\n"
    "\trnbqkbnr\n"
    "\tpppppppp\n"
    "\t________\n"
    "\t________\n"
    "\t________\n"
    "\t________\n"
    "\tPPPPPPPP\n"
    "\tRNBQKBNR\n"
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n";

// The expected text is everything printed after start-up, compared exactly, so a script that
// should be silent has an empty string here. The name serves only to label a failure.
struct ScriptCase {
    const char* name;
    const char* script;
    const char* expected;
};

// Scripts that play legal moves begin with "force", which keeps the engine from answering with
// moves of its own. "undo" takes back one ply and "remove" two: after e2e4 e7e5 the first leaves
// the pawn on e4, the second gives the start position. The megabytes in the table replies are
// entries times entry size, rounded down: 2097152 X 64 is exactly 128MB, while 43690 X 24 is
// 1048560 bytes, 16 short of a megabyte, and so reads 0MB.
const ScriptCase script_cases[] = {
    {"board of the start position", "d\n", start_board},
    {"move in capitals", "force\nE2E4\nd\n",
     "\n\trnbqkbnr\n\tpppppppp\n\t________\n\t________\n\t____P___\n\t________\n"
     "\tPPPP_PPP\n\tRNBQKBNR\n"
     "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1\n"},
    {"illegal move", "e2e5\n", "Error (unknown command): e2e5\n"},
    {"move to the last rank without a promotion letter",
     "setboard 4k3/1P6/8/8/8/8/8/4K3 w - -\nb7b8\n", "Error (unknown command): b7b8\n"},
    {"moving into check", "setboard 4k3/8/8/8/8/8/4r3/4K3 w - -\ne1d2\n",
     "Error (unknown command): e1d2\n"},
    {"unknown command", "foo\nxyzzy 12\n",
     "Error (unknown command): foo\nError (unknown command): xyzzy\n"
     "Error (unknown command): 12\n"},
    {"promotion, castling and taking back",
     "force\nsetboard 4k3/1P6/8/8/8/8/8/4K2R w K - 0 1\nb7b8n\ne8f7\ne1g1\nd\nundo\nd\n",
     "\n\t_N______\n\t_____k__\n\t________\n\t________\n\t________\n\t________\n"
     "\t________\n\t_____RK_\n"
     "1N6/5k2/8/8/8/8/8/5RK1 b - - 2 2\n"
     "\n\t_N______\n\t_____k__\n\t________\n\t________\n\t________\n\t________\n"
     "\t________\n\t____K__R\n"
     "1N6/5k2/8/8/8/8/8/4K2R w K - 1 2\n"},
    {"undo", "force\ne2e4\ne7e5\nundo\nd\n",
     "\n\trnbqkbnr\n\tpppppppp\n\t________\n\t________\n\t____P___\n\t________\n"
     "\tPPPP_PPP\n\tRNBQKBNR\n"
     "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1\n"},
    {"remove", "force\ne2e4\ne7e5\nremove\nd\n", start_board},
    {"nothing to take back", "undo\nremove\nd\n", start_board},
    {"nothing to take back below a set-up position",
     "setboard 4k3/8/8/8/8/8/8/4K3 b - - 12 40\nundo\nremove\nd\n",
     "\n\t____k___\n\t________\n\t________\n\t________\n\t________\n\t________\n"
     "\t________\n\t____K___\n"
     "4k3/8/8/8/8/8/8/4K3 b - - 12 40\n"},
    {"mirror", "mirror\nd\n",
     "\n\trnbqkbnr\n\tpppppppp\n\t________\n\t________\n\t________\n\t________\n"
     "\tPPPPPPPP\n\tRNBQKBNR\n"
     "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1\n"},
    {"setboard with a command after the fields", "setboard 4k3/8/8/8/8/8/8/4K3 w - - d\n",
     "\n\t____k___\n\t________\n\t________\n\t________\n\t________\n\t________\n"
     "\t________\n\t____K___\n"
     "4k3/8/8/8/8/8/8/4K3 w - - 0 1\n"},
    {"setboard with one counter and a command", "setboard 4k3/8/8/8/8/8/8/4K3 w - - 7 d\n",
     "\n\t____k___\n\t________\n\t________\n\t________\n\t________\n\t________\n"
     "\t________\n\t____K___\n"
     "4k3/8/8/8/8/8/8/4K3 w - - 7 1\n"},
    {"setboard with both counters and a command", "setboard 4k3/8/8/8/8/8/8/4K3 b - - 12 40 d\n",
     "\n\t____k___\n\t________\n\t________\n\t________\n\t________\n\t________\n"
     "\t________\n\t____K___\n"
     "4k3/8/8/8/8/8/8/4K3 b - - 12 40\n"},
    {"setboard with too few fields", "setboard 4k3/8/8/8/8/8/8/4K3 w -\n",
     "Error (missing argument): setboard\n"},
    {"new after a game", "force\ne2e4\nsetboard 4k3/8/8/8/8/8/8/4K3 w - -\nnew\nd\n", start_board},
    {"name", "name Bob\nname\n", "Hello Bob!\nError (missing argument): name\n"},
    {"settings replies",
     "ht 100\npht 1\neht 1\nht 0\nht -7\npht -1\nmt 1\nmt 0\n"
     "smp_depth 6\ncluster_depth 9\n",
     "ht 2097152 X 64 = 128MB\npht 43690 X 24 = 0MB\neht 65536 X 16 = 1MB\n"
     "ht 0 X 64 = 0MB\nht 0 X 64 = 0MB\npht 0 X 24 = 0MB\n"
     "processors [1]\nprocessors [1]\n"
     "SMP_SPLIT_DEPTH = 6\nCLUSTER_SPLIT_DEPTH = 9\n"},
    {"silent settings",
     "xboard\ncomputer\npost\nnopost\nrandom\naccepted setboard\nrejected colors\nhard\neasy\n"
     "resign 900\npvstyle 1\nlog maybe\negbb_path /tmp\negbb_cache_size 8\negbb_load_type 3\n"
     "book off\nst 5\nsd 3\nlevel 40 5 0\ntime 100\notim 100\n",
     ""},
    {"missing arguments", "st\nsd\ntime\nlevel 40 5\nht\nmt\nlog\nperft\nresult\nrunsearch\n",
     "Error (missing argument): st\nError (missing argument): sd\n"
     "Error (missing argument): time\nError (missing argument): level\n"
     "Error (missing argument): ht\nError (missing argument): mt\n"
     "Error (missing argument): log\nError (missing argument): perft\n"
     "Error (missing argument): result\nError (missing argument): runsearch\n"},
    {"increments in seconds with a fraction, and malformed ones",
     "level 0 0:10 0.1\nlevel 0 0:10 1.25\nlevel 0 0:10 0.1x\nlevel 0 0:10 abc\nlevel 0 0:10 1.2.3\n",
     "Error (bad increment): level 0 0:10 0.1x\nError (bad increment): level 0 0:10 abc\n"
     "Error (bad increment): level 0 0:10 1.2.3\n"},
    {"several commands on one line", "smp_depth 6 d\n",
     "SMP_SPLIT_DEPTH = 6\n"
     "\n\trnbqkbnr\n\tpppppppp\n\t________\n\t________\n\t________\n\t________\n"
     "\tPPPPPPPP\n\tRNBQKBNR\n"
     "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n"},
    {"result skips the rest of its line", "result 1-0 {White wins on time} d\nd\n", start_board},
    {"protover",
     "protover 2\n",
     "feature sigint=0 sigterm=0 setboard=1 draw=0 colors=0 name=1 "
     "myname=\"Morvane_2.5 beta QZ (Cluster)\"\n"
     "feature exclude=1 option=\"MultiPV -spin 1 1 64\"\nfeature done=1\n"},
    {"quit", "quit\nd\n", "Process [0/1] terminated.\nBye Bye\n"},
    {"quit on a line with more commands", "sd 3 quit name B\n",
     "Process [0/1] terminated.\nBye Bye\n"},
    {"name takes the rest of its line", "name GNU Chess 6.2.7\nname Bob\n",
     "Hello GNU Chess 6.2.7!\nHello Bob!\n"},
};

// One engine process per row. A mismatch does not end the loop, so a single run reports every row
// that differs.
TEST(CommandTranscript, Scripts) {
    for (const ScriptCase& c : script_cases) EXPECT_EQ(run_script(c.script), c.expected) << c.name;
}

// The bad boards are, in order: no kings at all, nine ranks, a last rank of nine squares (4 + 1 +
// 4), no white king, and a side to move that is neither w nor b. The game played before, 1.e2e4,
// has to survive each of them.
TEST(CommandTranscript, BadFenLeavesTheGame) {
    const char* bad[] = {"8/8/8/8/8/8/8/8 w - -", "4k3/8/8/8/8/8/8/4K3/8 w - -",
                         "4k3/8/8/8/8/8/8/4K4 w - -", "4k3/8/8/8/8/8/8/4Q3 w - -",
                         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR ? KQkq -"};
    for (const char* fen : bad) {
        std::string out = run_script(std::string("force\ne2e4\nsetboard ") + fen + "\nd\n");
        std::istringstream lines(out);
        std::string first;
        std::getline(lines, first);
        // Leaving out the first letter lets the error line start with either "Error" or "error".
        EXPECT_NE(first.find("rror"), std::string::npos) << fen << ": " << out;
        std::string rest = out.substr(first.size() + 1);
        // The position is looked for only after the first line, and anything printed between the
        // error and the board is tolerated. The pawn on e4 and the e3 field show that the earlier
        // move still stands.
        EXPECT_NE(rest.find("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"),
                  std::string::npos)
            << fen << ": " << out;
    }
}

// Tokens of any length reach setboard through the command line.
TEST(CommandTranscript, LongSetboardTokens) {
    // The arguments are carried out before the piped script, so the error comes first and "d" then
    // shows the untouched start position. Here the board field alone is 300 characters long.
    std::string huge(300, '8');
    std::string out = run_script("d\n", {"setboard", huge, "w", "-", "-"});
    EXPECT_EQ(out, std::string("Error (FEN too long): setboard\n") + start_board);

    // Now the board field is valid and only the half-move counter is too long. The whole command
    // must still be refused: the two kings may not appear on the board.
    std::string long_counter(250, '1');
    out = run_script("d\n", {"setboard", "4k3/8/8/8/8/8/8/4K3", "w", "-", "-", long_counter});
    EXPECT_EQ(out, std::string("Error (FEN too long): setboard\n") + start_board);
}

// Table sizes when memory is short: the engine runs under an address-space
// limit (ulimit -v) in a plain build, under an allocation cap in a sanitizer
// build, whose shadow memory rules out ulimit -v. Either way far less than
// asked for fits, and only tables of a few tens of megabytes are made. The
// reply names the size in force, after one line saying that memory was
// short; asking again gets the same size, since the old table is freed
// before the new one is made (holding both, the second try got half).
TEST(CommandTranscript, TableSizesWhenMemoryIsShort) {
#if defined(__SANITIZE_ADDRESS__)
    // The options are appended to what the variable already holds, so settings from the caller
    // stay in force. allocator_may_return_null makes a refused allocation return null instead of
    // ending the process, which is what lets the engine try a smaller table.
    const std::string limit =
        "ASAN_OPTIONS=$ASAN_OPTIONS:allocator_may_return_null=1:max_allocation_size_mb=64; "
        "export ASAN_OPTIONS";
#elif defined(__SANITIZE_THREAD__)
    const std::string limit =
        "TSAN_OPTIONS=$TSAN_OPTIONS:allocator_may_return_null=1:max_allocation_size_mb=64; "
        "export TSAN_OPTIONS";
#else
    // ulimit -v counts in kilobytes, so 400000 is about 390 megabytes for the whole address space,
    // program and libraries included.
    const std::string limit = "ulimit -v 400000";
#endif
    struct Case {
        const char* command;
        int megabytes;
    };
    // Even the smaller requests, 2048 megabytes, are several times what either limit allows, so
    // each command has to fall back to a smaller table.
    const Case cases[] = {{"ht", 4096}, {"pht", 2048}, {"eht", 2048}};
    for (const Case& c : cases) {
        const std::string command = std::string(c.command) + " " + std::to_string(c.megabytes);
        SCOPED_TRACE(command);
        RunFolder run;
        // With "sh -c" the argument after the command text becomes $0, so the path of the binary
        // needs no quoting inside that text. exec replaces the shell, so the limit applies to the
        // engine and the exit status is its own.
        Transcript t = transcript::run_program(
            {"/bin/sh", "-c", limit + " && exec \"$0\"", transcript::morvane_binary()},
            command + "\n" + command + "\nscore\n", run.str());
        // The allocation cap warns of each allocation it refuses; nothing
        // else may come.
        std::istringstream err(t.err);
        // The stream above holds its own copy of the text, so the field can be emptied and
        // refilled with just the lines that are not allocation warnings. clean() then judges what
        // remains.
        t.err.clear();
        for (std::string line; std::getline(err, line);)
            if (line.find("failed to allocate") == std::string::npos) t.err += line + "\n";
        EXPECT_TRUE(t.clean()) << t.err;
        EXPECT_EQ(t.status, 0);
        std::istringstream out(after_startup(t.out));
        std::vector<std::string> lines;
        for (std::string line; std::getline(out, line);) lines.push_back(line);
        // Each of the two identical commands gives a warning line and a size line, and "score"
        // gives the fifth. This has to be an ASSERT, since the lines are indexed below.
        ASSERT_EQ(lines.size(), 5u) << t.out;
        const std::string short_line = "Not enough memory for " + command +
                                       ": the largest table that fits is taken";
        EXPECT_EQ(lines[0], short_line);
        EXPECT_EQ(lines[2], short_line);
        EXPECT_EQ(lines[3], lines[1]);
        int entries = 0, entry_size = 0, megabytes = 0;
        // sscanf returns 3 only if the reply begins with the command's own name and all three
        // numbers were read, so a reply naming another table fails here.
        ASSERT_EQ(sscanf(lines[1].c_str(), (std::string(c.command) + " %d X %d = %dMB").c_str(),
                         &entries, &entry_size, &megabytes),
                  3)
            << lines[1];
        EXPECT_GT(entries, 0);
        // A quarter of the request is 1024 megabytes for "ht" and 512 for the other two, both
        // above the roughly 390 megabytes of the plain build's limit.
        EXPECT_LT(megabytes, c.megabytes / 4);
        // The evaluation must still answer with the reduced tables in place.
        EXPECT_EQ(lines[4].rfind("score = ", 0), 0u);
    }
}

TEST(CommandTranscript, Help) {
    // Opened in binary mode so that the listing is compared byte for byte, line ends included.
    std::ifstream in(TEST_DATA_DIR "/help.txt", std::ios::binary);
    std::ostringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(run_script("help\n"), expected.str());

    // Not logged: the listing is written straight to the console.
    RunFolder run;
    // The "name" after "help" is the control: its reply in the log proves that logging was on, so
    // the missing listing cannot be put down to a log that never worked.
    run_morvane(run, "log on\nhelp\nname X\n");
    std::string log = run.read("log/log000.txt");
    EXPECT_EQ(log.find("Produce this listing"), std::string::npos);
    EXPECT_NE(log.find("Hello X!"), std::string::npos);
}

TEST(CommandTranscript, Moves) {
    std::string out = run_script("moves\n");
    // One line per legal move: sixteen pawn moves and four knight moves from the start position.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 20);
    EXPECT_NE(out.find("e2 e4 P _ _ ep = 0 cst=0\n"), std::string::npos);
    EXPECT_NE(out.find("g1 f3 N _ _ ep = 0 cst=0\n"), std::string::npos);

    // One position with both castlings, an en passant capture on d6, a promotion with and without
    // capture, and a plain rook capture. Each line gives from, to, the moving piece, the piece
    // taken and the piece promoted to, with '_' for none. The ep number is nonzero only for the en
    // passant capture and cst only for the castlings.
    out = run_script("setboard r3k2r/1P6/8/3pP3/8/8/8/R3K2R w KQkq d6\nmoves\n");
    for (const char* line : {"e1 g1 K _ _ ep = 0 cst=536870912\n", "e1 c1 K _ _ ep = 0 cst=536870912\n",
                             "e5 d6 P p _ ep = 268435456 cst=0\n", "b7 b8 P _ Q ep = 0 cst=0\n",
                             "b7 a8 P r N ep = 0 cst=0\n", "a1 a8 R r _ ep = 0 cst=0\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    // Moves that leave the king attacked are not listed.
    out = run_script("setboard 4k3/8/8/8/8/8/4r3/4K3 w - -\nmoves\n");
    // The rook on e2 covers d2 and f2, which leaves taking it or stepping to d1 or f1. The count
    // proves that the two attacked squares are not listed.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;
    for (const char* line : {"e1 e2 K r _ ep = 0 cst=0\n", "e1 d1 K _ _ ep = 0 cst=0\n",
                             "e1 f1 K _ _ ep = 0 cst=0\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
}

TEST(CommandTranscript, History) {
    std::string out = run_script("force\ne2e4\ne7e5\nhistory\n");
    std::istringstream lines(out);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    // Entries are numbered by ply from 0. The second cst and ep belong to the position before the
    // move: no en passant square exists at the start, which shows as a1. The comparison stops at
    // "0x", so the hash key itself is not pinned down.
    EXPECT_EQ(first.rfind("0. e2 e4 P _ _ ep = 0 cst=0 cst=15 ep=a1 fif=0 chk=0 hkey 0x", 0), 0u) << out;
    // The e3 here was left behind by e2e4, which confirms that the state stored is the one from
    // before e7e5.
    EXPECT_EQ(second.rfind("1. e7 e5 p _ _ ep = 0 cst=0 cst=15 ep=e3 fif=0 chk=0 hkey 0x", 0), 0u)
        << out;
}

TEST(CommandTranscript, PerftStartsAtZeroEachTime) {
    std::string out = run_script("perft 3\nperft 3\nperft 0\n");
    std::istringstream lines(out);
    std::vector<std::string> counts;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("nodes ", 0) == 0) counts.push_back(line);
    EXPECT_EQ(counts, (std::vector<std::string>{"nodes 8902", "nodes 8902", "nodes 20"}));
    EXPECT_NE(out.find("time "), std::string::npos);
}

// The log has the game record from "result" and the lines printed while
// logging was on, and nothing printed while it was off.
TEST(CommandTranscript, LogAndGameRecord) {
    RunFolder run;
    // "log maybe" comes while logging is off and must leave it off, which the missing greeting for
    // C shows.
    Transcript t = run_morvane(run,
                               "log on\nforce\ne2e4\ne7e5\ng1f3\nname A\nresult 1-0 {White wins}\n"
                               "log off\nname B\nlog maybe\nname C\n");
    EXPECT_TRUE(t.clean());
    std::string log = run.read("log/log000.txt");
    EXPECT_NE(log.find("Hello A!\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Hello B!"), std::string::npos) << log;
    EXPECT_EQ(log.find("Hello C!"), std::string::npos) << log;
    // The FEN tag holds the position the game began from, not the one reached, and a move number
    // is written before White's moves only.
    EXPECT_NE(log.find("\n[FEN \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\"]\n"
                       "\n1.e2e4 e7e5 2.g1f3 \n\n"),
              std::string::npos)
        << log;
}

// A game set up with Black to move numbers its first move "40... ".
TEST(CommandTranscript, GameRecordFromASetUpPosition) {
    RunFolder run;
    run_morvane(run, "log on\nforce\nsetboard 4k3/8/8/8/8/8/8/4K3 b - - 12 40\ne8d7\ne1e2\nd7e6\n"
                     "result 1/2-1/2\n");
    std::string log = run.read("log/log000.txt");
    // The number goes up after Black's move, so the white reply is 41, and the black move after it
    // carries no number of its own.
    EXPECT_NE(log.find("\n[FEN \"4k3/8/8/8/8/8/8/4K3 b - - 12 40\"]\n\n40... e8d7 41.e1e2 d7e6 \n\n"),
              std::string::npos)
        << log;
}

// "score": the evaluation; with five men or fewer and the bitbase library
// loaded (with the set-up's tables linked beside it), the library's value.
TEST(CommandTranscript, Score) {
    const char* script = "score\nsetboard 4k3/8/8/8/8/8/8/4KQ2 w - -\nscore\n";
    // The start position has far too many men for the bitbases, so the first score is an
    // evaluation in both runs. King and queen against king has three men, and there the two runs
    // must differ.
    for (bool with_library : {false, true}) {
        RunFolder run;
        if (with_library) run.write("morvane.ini", std::string("egbb_path ") + EGBB_LIBRARY_DIR + "\n");
        Transcript t = run_morvane(run, script);
        // Both sides are truth values: the message has to be missing when the library path is set
        // and present when it is not.
        EXPECT_EQ(t.out.find("EgbbProbe not Loaded!") == std::string::npos, with_library);
        std::string out = after_startup(t.out);
        std::istringstream lines(out);
        std::string start, queen;
        std::getline(lines, start);
        std::getline(lines, queen);
        EXPECT_EQ(start.rfind("score = ", 0), 0u) << out;
        if (with_library) {
            EXPECT_EQ(queen.rfind("bitbase_score = ", 0), 0u) << out;
            // "bitbase_score = " is 16 characters long, so atoi starts right at the number; in the
            // other branch "score = " takes 8.
            EXPECT_GT(atoi(queen.c_str() + 16), 5600) << out;  // a won ending
        } else {
            EXPECT_EQ(queen.rfind("score = ", 0), 0u) << out;
            EXPECT_GT(atoi(queen.c_str() + 8), 800) << out;  // a queen up
        }
    }
}

// The history keeps room for the deepest search: moves that would eat into
// it are refused, and so is a search without room; a take-back frees room.
TEST(CommandTranscript, HistoryNeverOverflows) {
    // Four plies bring both knights home again, so every round starts from the same placement and
    // all its moves stay legal, however often it is repeated.
    std::string script = "force\n";
    for (int i = 0; i < 222; i++) script += "g1f3 g8f6 f3g1 f6g8\n";  // 888 moves
    // At 888 plies b1c3 is refused, and so is the search. The undo takes back f6g8 and leaves
    // Black to move, b8c6 fills the freed ply, and the second undo goes back to 887, where a
    // one-ply search must run.
    script += "b1c3\nanalyze\nexit\nundo\nb8c6\nd\nundo\nsd 1\nanalyze\nexit\n";
    std::string out = run_script(script);
    EXPECT_EQ(out.find("Error (unknown command): g1f3"), std::string::npos);
    // Position 0 means that nothing was printed before these two lines, so none of the 888 moves
    // drew a reply. The final FEN agrees: half-move counter 888 and move number 1 + 888 / 2 = 445.
    EXPECT_EQ(out.find("Error (unknown command): b1c3\nError (game history full): no search\n"), 0u)
        << out.substr(0, 400);
    EXPECT_NE(out.find("\nr1bqkb1r/pppppppp/2n2n2/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 888 445\n"),
              std::string::npos)
        << out.substr(0, 400);
    // 887 plies played: room for one more search.
    EXPECT_NE(out.find("\nnodes = "), std::string::npos) << out.substr(0, 400);
    // The expected message has "history full" at offset 42, after a first line of 30 characters,
    // so looking from 60 on skips it and finds only a second refusal.
    EXPECT_EQ(out.find("history full", 60), std::string::npos);
}

}  // namespace
