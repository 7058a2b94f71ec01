// Processor threads seen from outside: the "mt"/"cores" replies, restarts,
// what idle threads cost, searches with several threads and aborts of them.
// Under the sanitizer builds the same runs check that no report comes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include "engine_session.h"
#include "search_support.h"
#include "transcript_util.h"

namespace {

using session::Session;
using transcript::RunFolder;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// Sanitizer builds run much slower, so this flag eases the limits below: search depth 7 instead of
// 9, 60 aborted searches instead of 500, an answer limit of 500 ms instead of 50, and four times
// the idle CPU allowance.
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// Ascending and inclusive at both ends. With from above to the result is empty, which the "auto"
// case needs on a one-core machine, where it asks for started(1, 0).
std::string started(int from, int to) {
    std::string text;
    for (int i = from; i <= to; i++) text += "+ Thread " + std::to_string(i) + " started.\n";
    return text;
}
// Counts down, since the highest thread is expected to end first: terminated(3, 2) gives the line
// for 3, then the one for 2.
std::string terminated(int from, int to) {
    std::string text;
    for (int i = from; i >= to; i--) text += "- Thread " + std::to_string(i) + " terminated.\n";
    return text;
}
// The count includes the main thread, so 4 processors go with started threads 1 to 3.
std::string count_line(int n) { return "processors [" + std::to_string(n) + "]\n"; }

// What the engine printed after its start-up lines.
std::string after_startup(const std::string& out) {
    // Everything through the end of the pid line is dropped. Without that marker the whole output
    // comes back, so a failed comparison shows what was printed.
    size_t start = out.find(" : pid ");
    if (start == std::string::npos) return out;
    size_t end = out.find('\n', start);
    return end == std::string::npos ? "" : out.substr(end + 1);
}

TEST(ParallelThreads, CountReplies) {
    // sysconf gives -1 when it cannot tell; the inner max turns that into 1, and the outer min
    // applies the same cap of eight that "cores 32" meets.
    const int online = int(std::min(8L, std::max(1L, sysconf(_SC_NPROCESSORS_ONLN))));
    struct Case {
        std::string name, script, expected;
    } cases[] = {
        {"four, then two", "mt 4\nmt 2\n",
         started(1, 3) + count_line(4) + terminated(3, 2) + count_line(2)},
        {"at most eight", "cores 32\n", started(1, 7) + count_line(8)},
        {"all the way down", "mt 8\nmt 0\n",
         started(1, 7) + count_line(8) + terminated(7, 1) + count_line(1)},
        {"the same count again", "mt 3\nmt 3\n", started(1, 2) + count_line(3) + count_line(3)},
        {"up again after going down", "mt 4\nmt 1\nmt 3\n",
         started(1, 3) + count_line(4) + terminated(3, 1) + count_line(1) + started(1, 2) +
             count_line(3)},
        {"auto", "mt auto\n", started(1, online - 1) + count_line(online)},
        {"no number", "mt x\nmt -3\n", count_line(1) + count_line(1)},
    };
    for (const Case& c : cases) {
        // A new folder and a new run for each case: the expected texts assume a start from one
        // processor, as in "no number", where both replies still say 1.
        RunFolder run;
        transcript::Transcript t = transcript::run_morvane(run, c.script);
        EXPECT_TRUE(t.clean()) << c.name << "\n" << t.err;
        EXPECT_EQ(t.status, 0) << c.name;
        EXPECT_EQ(after_startup(t.out), c.expected) << c.name;
    }
}

// ---------------------------------------------------------------- the process

int engine_pid(Session& engine) {
    // The greeting serves as a marker: once it arrives, the start-up lines have been read past and
    // can be searched for the pid.
    engine.send("name pid");
    engine.expect_line("Hello pid!");
    for (const std::string& line : engine.skipped()) {
        // The marker is 7 characters long, hence at + 7 below; stoi then stops at the first
        // character that is not a digit.
        size_t at = line.find(" : pid ");
        if (at != std::string::npos) return std::stoi(line.substr(at + 7));
    }
    return -1;
}

int thread_count(int pid) {
    // Linux keeps one entry per live thread in this directory; the loop leaves out "." and "..".
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (!dir) return -1;
    int n = 0;
    while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
    return n;
}

// User and system time of the process so far, in clock ticks.
long cpu_ticks(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second field is the command name in parentheses, which may itself hold spaces or
    // parentheses. Cutting after the last ')' and the space behind it makes the first field read
    // number 3, where the loop's count starts; 14 and 15 are the user and system times.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; i++) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

TEST(ParallelThreads, RestartsLeaveExactlyTheirThreads) {
    RunFolder run;
    Session engine(run);
    const int pid = engine_pid(engine);
    ASSERT_GT(pid, 0);
    // Taken before the first "mt", so any thread the process has besides the processors is in the
    // base and the checks below look only at the difference.
    const int base = thread_count(pid);
    // The burst ends on "mt 8", so after 100 rounds down and up exactly seven threads more than
    // the base must be left; one that failed to end would show as a surplus.
    std::string burst = "mt 8";
    for (int i = 0; i < 100; i++) burst += "\nmt 1\nmt 8";
    engine.send(burst);
    // The reply to this command shows that the burst before it has been worked through; counting
    // earlier could catch threads still starting or ending.
    engine.send("name burst done");
    engine.expect_line("Hello burst done!");
    EXPECT_EQ(thread_count(pid), base + 7);
    engine.send("book off");
    engine.send("sd 7");
    engine.send("go");
    engine.expect_prefix("move ");
    EXPECT_EQ(thread_count(pid), base + 7);
    engine.send("mt 2");
    engine.expect_line("processors [2]");
    EXPECT_EQ(thread_count(pid), base + 1);
    engine.send("quit");
    EXPECT_EQ(engine.finish(), 0);
}

TEST(ParallelThreads, IdleThreadsCostLittle) {
    RunFolder run;
    Session engine(run);
    const int pid = engine_pid(engine);
    ASSERT_GT(pid, 0);
    engine.send("mt 8");
    engine.expect_line("processors [8]");
    // Read after the reply, so the cost of starting the threads up to then stays out of the
    // measurement.
    const long before = cpu_ticks(pid);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // CPU time summed over all threads of the process. The limit is 5% of one core for two
    // seconds, 0.1 s, or 10 ticks at 100 ticks a second.
    const double seconds = double(cpu_ticks(pid) - before) / double(sysconf(_SC_CLK_TCK));
    // Parked threads sleep between their looks at their state.
    EXPECT_LT(seconds, 0.05 * 2 * (sanitized ? 4 : 1));
    engine.send("quit");
    EXPECT_EQ(engine.finish(), 0);
}

// ---------------------------------------------------------------- searches

const char* const positions[] = {
    "r1bq1rk1/pp3ppp/2nbpn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "4k2r/2p2pp1/2p2n2/4q1Bp/Pp2pQb1/8/1PP3P1/3RK2R b k - 0 21",
    "8/5pk1/6p1/8/1R6/6P1/r4PKP/8 w - - 0 40",
};

// Legality is judged by the move generator in this process, on its own copy of the position, not
// by the engine under test. Both texts are lowered first, so the case of a promotion letter does
// not matter. A position that cannot be set counts as a failure.
bool legal_in(const char* fen, const std::string& text) {
    init_search_tests();
    Searcher& game = main_searcher;
    if (!game.set_board(fen)) return false;
    const int n = game.gen_legal();
    for (int i = 0; i < n; i++) {
        char buffer[16];
        move_to_text(game.pstack->moves[i], buffer);
        std::string t = buffer;
        for (char& c : t) c = char(tolower((unsigned char)c));
        std::string given = text;
        for (char& c : given) c = char(tolower((unsigned char)c));
        if (t == given) return true;
    }
    return false;
}

// "move e2e4" -> "e2e4"
std::string move_of(const std::string& line) { return line.substr(line.find(' ') + 1); }

// Fixed-depth and timed searches with 2, 4 and 8 threads: legal moves, and
// the statistics line's split counts.
TEST(ParallelThreads, SearchesWithSeveralThreads) {
    RunFolder run;
    Session engine(run);
    engine.send("book off");
    for (int threads : {2, 4, 8}) {
        engine.send("mt " + std::to_string(threads));
        engine.expect_line("processors [" + std::to_string(threads) + "]");
        // Summed over the four positions, because a single search need not split; only a thread
        // count that never splits fails.
        int splits_seen = 0;
        for (const char* fen : positions) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + fen);
            engine.send("sd " + std::to_string(sanitized ? 7 : 9));
            engine.send(std::string("setboard ") + fen);
            engine.send("go");
            std::string stats = engine.expect_prefix("lazy_eval = ", 120000);
            int lazy = 0, splits = -1, bad = -1, probes = 0;
            // All four numbers must be read before the counts are used, otherwise the starting
            // values would be compared.
            ASSERT_EQ(sscanf(stats.c_str(), "lazy_eval = %d splits = %d badsplits = %d egbb_probes = %d",
                             &lazy, &splits, &bad, &probes),
                      4);
            EXPECT_LE(bad, splits);
            splits_seen += splits;
            std::string move = engine.expect_prefix("move ");
            EXPECT_TRUE(legal_in(fen, move_of(move))) << move;
        }
        EXPECT_GT(splits_seen, 0);
        // A timed search: a second on the clock.
        engine.send(std::string("setboard ") + positions[0]);
        engine.send("st 1");
        engine.send("go");
        EXPECT_TRUE(legal_in(positions[0], move_of(engine.expect_prefix("move ", 60000))));
    }
    engine.send("quit");
    EXPECT_EQ(engine.finish(), 0);
}

// Searches stopped by "?" at random moments with eight threads: each gives
// a legal move at once. On a machine with fewer cores than threads, or a
// busy one, a thread may wait for a core now and then: nineteen in twenty
// answer within the limit, and none takes a second.
TEST(ParallelThreads, AbortsAnswerAtOnce) {
    RunFolder run;
    Session engine(run);
    engine.send("book off");
    engine.send("mt 8");
    engine.expect_line("processors [8]");
    engine.send("st 100");
    // A fixed seed gives the same series of delays in each run.
    std::mt19937 random(5);
    const int searches = sanitized ? 60 : 500;
    const int64_t limit_ms = sanitized ? 500 : 50;
    std::vector<int64_t> answers;
    for (int i = 0; i < searches; i++) {
        const char* fen = positions[i % 4];
        engine.send(std::string("setboard ") + fen);
        engine.send("go");
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
        // The clock is read before sending, so the time to deliver the command counts as part of
        // the answer.
        const int64_t sent = transcript::now_ms();
        engine.send("?");
        std::string move = engine.expect_prefix("move ", 10000);
        // Ends the test before a missing answer's waiting time can enter the list.
        ASSERT_FALSE(move.empty()) << "search " << i;
        answers.push_back(transcript::now_ms() - sent);
        EXPECT_TRUE(legal_in(fen, move_of(move))) << i << ": " << move;
    }
    std::sort(answers.begin(), answers.end());
    std::cout << "answers after \"?\": median " << answers[answers.size() / 2] << " ms, 95% "
              << answers[answers.size() * 95 / 100] << " ms, slowest " << answers.back() << " ms\n";
    // With 500 sorted answers this is index 475, so at most 24 may reach the limit; with 60 it is
    // index 57, so at most two.
    EXPECT_LT(answers[answers.size() * 95 / 100], limit_ms);
    EXPECT_LT(answers.back(), 1000);
    engine.send("quit");
    EXPECT_EQ(engine.finish(), 0);
}

}  // namespace
