// The bitbase probe against the test library (tests/fake_egbb), loaded
// through dlopen as the engine loads any library: what the probe sends, which
// answers count, when the search probes, how a value becomes a score, and
// the root's use of the bitbases.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "bitbase/bitbase.h"
#include "transcript_util.h"
#include "search_support.h"
#include "tests/support/captured_output.h"
#include "text_match.h"

namespace {

// Small endings for the searches that must not change when the library
// answers nothing.
const char* const unanswered_fens[] = {
    "8/8/8/3k4/8/8/8/KR6 w - -",         "8/8/4k3/8/8/2K5/4P3/8 w - -",
    "8/8/8/3k4/8/3n4/8/KR6 w - -",       "8/8/4k3/3p4/3P4/4K3/8/8 w - - 0 1",
    "8/3k4/8/2b5/8/8/1P2K3/3R4 b - -",   "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
};

// Searches each of them with egbb_loaded off and on (search returns the
// move; the root searcher holds the nodes): the moves and nodes agree.
template <typename Search>
void expect_same_with_and_without_bitbases(Search search) {
    for (const char* fen : unanswered_fens) {
        SCOPED_TRACE(fen);
        uint64_t nodes[2];
        Move moves[2];
        for (int loaded = 0; loaded < 2; loaded++) {
            egbb_loaded = loaded;
            moves[loaded] = search(fen);
            nodes[loaded] = root_searcher->nodes;
        }
        EXPECT_EQ(nodes[0], nodes[1]);
        EXPECT_EQ(moves[0], moves[1]);
    }
}

// The test library's controls.
struct FakeLibrary {
    std::atomic<int>* probe_calls = nullptr;
    std::atomic<int>* bad_calls = nullptr;
    std::atomic<int>* last_call = nullptr;
    std::atomic<int>* cache_size = nullptr;
    std::atomic<int>* load_type = nullptr;
    const char* path = nullptr;
    void (*clear)() = nullptr;
    void (*set_default)(int) = nullptr;
    void (*set_side_default)(int, int) = nullptr;
    int (*add)(const char*, int) = nullptr;

    bool open() {
        std::string file = std::string(FAKE_EGBB_DIR) + "egbbso64.so";
        void* h = dlopen(file.c_str(), RTLD_LAZY);
        if (!h) return false;
        probe_calls = static_cast<std::atomic<int>*>(dlsym(h, "fake_egbb_probe_calls"));
        bad_calls = static_cast<std::atomic<int>*>(dlsym(h, "fake_egbb_bad_calls"));
        last_call = static_cast<std::atomic<int>*>(dlsym(h, "fake_egbb_last_call"));
        cache_size = static_cast<std::atomic<int>*>(dlsym(h, "fake_egbb_cache_size"));
        load_type = static_cast<std::atomic<int>*>(dlsym(h, "fake_egbb_load_type"));
        path = static_cast<const char*>(dlsym(h, "fake_egbb_path"));
        clear = reinterpret_cast<void (*)()>(dlsym(h, "fake_egbb_clear"));
        set_default = reinterpret_cast<void (*)(int)>(dlsym(h, "fake_egbb_set_default"));
        set_side_default = reinterpret_cast<void (*)(int, int)>(dlsym(h, "fake_egbb_set_side_default"));
        add = reinterpret_cast<int (*)(const char*, int)>(dlsym(h, "fake_egbb_add"));
        return probe_calls && bad_calls && last_call && cache_size && load_type && path && clear &&
               set_default && set_side_default && add;
    }
    int calls() const { return probe_calls->load(); }
};

struct BitbaseProbe : ::testing::Test {
    FakeLibrary fake;
    Searcher& s = searcher_blocks[2];

    void SetUp() override {
        init_search_tests();
        set_depth_limit(4);
        thinking.pvstyle = 1;
        clear_hash();
        egbb_load_type = 1;
        std::string out = test_support::captured([] { egbb_loaded = load_bitbases(FAKE_EGBB_DIR, 0); });
        ASSERT_TRUE(egbb_loaded) << out;
        ASSERT_TRUE(fake.open());
        fake.clear();
    }
    void TearDown() override {
        egbb_loaded = false;
        egbb_probe = nullptr;
        egbb_load_type = 1;
        egbb_probe_ply = 0;
        processors[0].searcher = root_searcher;
        thinking.pvstyle = 0;
    }
    void set(const char* fen) { ASSERT_TRUE(setup(s, fen)) << fen; }
    // Sets fen and makes the move `last` (none when null): the move that led here.
    void set_after(const char* fen, const char* last) {
        set(fen);
        if (!last) return;
        Move m = find_move(s, last);
        ASSERT_NE(m, 0u) << fen << " " << last;
        s.make_move(m);
    }
    // Runs the probe of the search as at a node of ply `at`.
    bool probe_at(int at) {
        s.ply = at;
        s.pstack = &s.plystack[at];
        bool hit = s.probe_bitbases_in_search();
        s.ply = 0;
        s.pstack = s.plystack;
        return hit;
    }
    // Searches the position of s as a node at ply `at` (depth in eighths,
    // 0 for a quiescence node); returns its score.
    int search_node(int at, int depth) {
        s.ply = at;
        s.pstack = &s.plystack[at];
        if (at > 0) s.plystack[at - 1].eval_flags = 1;
        PlyState* ps = s.pstack;
        ps->alpha = -30000;
        ps->beta = 30000;
        ps->depth = depth;
        ps->node_type = PV_NODE;
        ps->extended = ps->reduction = 0;
        ps->state = TRY_NULL;
        ps->qcheck_depth = 16;
        s.processor_id = 0;
        s.master = nullptr;
        s.stop = 0;
        s.nodes = s.qnodes = 0;
        s.egbb_probes = 0;
        s.poll_mark = s.message_mark = 1u << 30;
        thinking.abort_search = false;
        if (depth > 0) {
            processors[0].searcher = &s;
            processors[0].state = PROC_WORKING;
            run_search(processors[0]);
        } else {
            s.qsearch();
        }
        int score = ps->best_score;
        EXPECT_EQ(s.ply, at);
        s.ply = 0;
        s.pstack = s.plystack;
        return score;
    }
    // The root search of fen on the root searcher; returns its move.
    Move search_root_of(const char* fen) {
        EXPECT_TRUE(setup(main_searcher, fen)) << fen;
        root_searcher->copy_position(main_searcher);
        return root_searcher->search();
    }
    std::string text(Move m) {
        char buffer[16];
        move_to_text(m, buffer);
        return buffer;
    }
};

// The men besides the kings go in a fixed order of lists: white pawns,
// knights, bishops, rooks, queens, then the black ones; squares a1 = 0.
TEST_F(BitbaseProbe, SendsTheMenInTheLibrarysOrder) {
    struct Case {
        const char* fen;
        int args[9];
    } cases[] = {
        {"8/8/8/8/8/8/8/K1k5 w - -", {0, 0, 2, 0, 0, 0, 0, 0, 0}},
        {"7k/8/8/8/8/8/8/KQ6 b - -", {1, 0, 63, 2, 1, 0, 0, 0, 0}},
        {"7q/8/8/8/4N3/8/1P6/K1k5 w - -", {0, 0, 2, 6, 9, 5, 28, 8, 63}},
        {"7k/8/8/8/8/8/p7/KR2B3 b - -", {1, 0, 63, 4, 4, 3, 1, 12, 8}},
        {"1k6/8/8/8/3n4/8/4p3/K3R3 w - -", {0, 0, 57, 3, 4, 12, 12, 11, 27}},
    };
    for (const Case& c : cases) {
        set(c.fen);
        fake.add(c.fen, 0);
        int v = 1;
        EXPECT_EQ(probe_bitbase(s, v), 1) << c.fen;
        EXPECT_EQ(v, 0) << c.fen;
        for (int i = 0; i < 9; i++) EXPECT_EQ(fake.last_call[i].load(), c.args[i]) << c.fen << " argument " << i;
    }
    EXPECT_EQ(fake.bad_calls->load(), 0);
}

// Six men, or no library loaded: the library is never called.
TEST_F(BitbaseProbe, NeverCallsTheLibraryWithoutAnAnswerToGive) {
    fake.set_default(0);
    int v;
    set("7k/8/8/8/8/8/6PP/KRR5 w - -");
    EXPECT_EQ(probe_bitbase(s, v), 0);
    EXPECT_FALSE(probe_at(5));
    EXPECT_EQ(fake.calls(), 0);

    set("7k/8/8/8/8/8/8/KQ6 w - -");
    egbb_loaded = false;  // the entry point stays set, as after a failed load
    EXPECT_EQ(probe_bitbase(s, v), 0);
    EXPECT_FALSE(probe_at(5));
    EXPECT_EQ(fake.calls(), 0);
}

// 0 is a draw, 5600 to 10000 in size a win or a loss; everything else is no
// answer: 99999, and values too small to stay mate-range scores at every ply.
TEST_F(BitbaseProbe, OnlyDrawsAndValuesOfTheWinBandAreAnswers) {
    struct Case {
        int value;
        bool answer;
    } cases[] = {{0, true},       {5600, true},   {-5600, true},   {9960, true},   {-10000, true},
                 {10000, true},   {5599, false},  {-5599, false},  {1, false},     {-1, false},
                 {99999, false},  {10001, false}, {-99999, false}, {INT_MIN, false}};
    set("7k/8/8/8/8/8/8/KQ6 w - -");
    for (const Case& c : cases) {
        fake.set_default(c.value);
        int v = 12345;
        EXPECT_EQ(probe_bitbase(s, v), c.answer ? 1 : 0) << c.value;
        EXPECT_EQ(v, c.answer ? c.value : 12345) << c.value;
        s.egbb_probes = 0;
        EXPECT_EQ(probe_at(3), c.answer) << c.value;
        EXPECT_EQ(s.egbb_probes, c.answer ? 1 : 0) << c.value;
    }
}

// A value v becomes v -+ 40 x (ply + 1), toward zero: the win is ply + 1
// plies further away from the root. A draw stays 0.
TEST_F(BitbaseProbe, ValuesBecomeScoresRelativeToTheRoot) {
    struct Case {
        int value, ply, score;
    } cases[] = {
        {9000, 4, 8800}, {-9000, 4, -8800}, {0, 4, 0},       {0, 0, 0},           {0, 63, 0},
        {9960, 0, 9920}, {-10000, 0, -9960}, {5600, 63, 3040}, {-5600, 63, -3040}, {7000, 10, 6560},
    };
    set("7k/8/8/8/8/8/8/KQ6 w - -");
    for (const Case& c : cases) {
        fake.set_default(c.value);
        egbb_probe_ply = c.ply;
        s.plystack[c.ply].best_score = 12345;
        EXPECT_TRUE(probe_at(c.ply)) << c.value << " at ply " << c.ply;
        EXPECT_EQ(s.plystack[c.ply].best_score, c.score) << c.value << " at ply " << c.ply;
    }
}

// When the search probes, by load type: with fewer than five men beyond
// egbb_probe_ply for any load type above 0, with five only for type 3;
// below it only after a capture, promotion or pawn move; at it always.
TEST_F(BitbaseProbe, ProbeConditionsByPlyMenAndLoadType) {
    struct Case {
        const char* name;
        const char* fen;
        const char* last;  // the move that led to the node
        int ply, probe_ply;
        int calls[3];  // load types 0, 1, 3
    } cases[] = {
        {"4 men, deep", "7k/8/8/8/8/8/8/KQ4N1 w - -", "g1f3", 6, 4, {0, 1, 1}},
        {"3 men, deep", "7k/8/8/8/8/8/8/KQ6 w - -", "b1b2", 6, 4, {0, 1, 1}},
        {"5 men, deep", "7k/7p/8/8/8/8/8/KQ4N1 w - -", "g1f3", 6, 4, {0, 0, 1}},
        {"5 men, one beyond", "7k/7p/8/8/8/8/8/KQ4N1 w - -", "g1f3", 5, 4, {0, 0, 1}},
        {"4 men, no move", "7k/8/8/8/8/8/8/KQ4N1 w - -", nullptr, 6, 4, {0, 1, 1}},
        {"4 men, shallow knight move", "7k/8/8/8/8/8/8/KQ4N1 w - -", "g1f3", 2, 4, {0, 0, 0}},
        {"4 men, shallow king move", "7k/8/8/8/8/8/8/KQ4N1 w - -", "a1a2", 3, 4, {0, 0, 0}},
        {"4 men, shallow pawn push", "7k/8/8/8/8/8/4P3/KQ6 w - -", "e2e4", 2, 4, {1, 1, 1}},
        {"4 men, shallow queen move", "7k/8/8/8/8/2r5/8/KQ3N2 w - -", "b1c1", 2, 4, {0, 0, 0}},
        {"4 men, shallow capture", "7k/8/8/8/8/8/r7/KQ3N2 w - -", "a1a2", 2, 4, {1, 1, 1}},
        {"4 men, shallow promotion", "7k/4P3/8/8/8/8/8/KQ6 w - -", "e7e8n", 2, 4, {1, 1, 1}},
        {"5 men, shallow pawn push", "7k/7p/8/8/8/8/4P3/KQ6 w - -", "e2e3", 1, 4, {1, 1, 1}},
        {"5 men, at the ply", "7k/7p/8/8/8/8/8/KQ4N1 w - -", "g1f3", 4, 4, {1, 1, 1}},
        {"4 men, at ply 0", "7k/8/8/8/8/8/8/KQ4N1 w - -", nullptr, 0, 0, {1, 1, 1}},
        {"6 men, at the ply", "7k/6pp/8/8/8/8/8/KQ4N1 w - -", "g1f3", 4, 4, {0, 0, 0}},
        {"5 men, shallow, set up", "7k/7p/8/8/8/8/8/KQ4N1 w - -", nullptr, 1, 4, {0, 0, 0}},
    };
    const int types[3] = {0, 1, 3};
    for (const Case& c : cases) {
        for (int t = 0; t < 3; t++) {
            SCOPED_TRACE(std::string(c.name) + ", load type " + std::to_string(types[t]));
            set_after(c.fen, c.last);
            egbb_load_type = types[t];
            egbb_probe_ply = c.probe_ply;
            int before = fake.calls();
            probe_at(c.ply);
            EXPECT_EQ(fake.calls() - before, c.calls[t]);
        }
    }
}

// A hit ends the node with the mapped value: no moves searched and nothing
// stored in the table, at main-search and at quiescence nodes.
TEST_F(BitbaseProbe, AHitEndsTheNodeAndStoresNothing) {
    const char* fen = "7k/8/8/8/8/8/8/KQ4N1 w - -";
    fake.set_default(9000);
    for (int depth : {24, 0}) {
        SCOPED_TRACE(depth ? "main search" : "quiescence");
        clear_hash();
        set(fen);
        egbb_probe_ply = 0;
        int before = fake.calls();
        EXPECT_EQ(search_node(3, depth), 9000 - 160);
        EXPECT_EQ(fake.calls() - before, 1);
        EXPECT_EQ(s.egbb_probes, 1);
        EXPECT_EQ(s.nodes, 1u);
        EXPECT_EQ(find_hash_entry(s.player, s.hash_key), nullptr);
    }
    // Without an answer the node is searched as usual, the library being
    // asked at the nodes below it as well.
    fake.set_default(99999);
    set(fen);
    int before = fake.calls();
    int score = search_node(3, 24);
    EXPECT_GT(s.nodes, 10u);
    EXPECT_GT(fake.calls() - before, 10);
    EXPECT_EQ(s.egbb_probes, 0);
    EXPECT_GT(score, 500);
    EXPECT_LT(score, 3000);
}

// Root use: a drawn or lost root plays its first (best) move at once with
// one thinking line of what the bitbases say of it (0, or the mate a lost
// root is in: the move's value 9200 for the opponent is mated at ply 21,
// shown as -(10000 - 22)); a won root keeps only the moves within 1000 of
// its value and searches them, best first.
TEST_F(BitbaseProbe, RootMovesAreFilteredAndSortedByTheBitbases) {
    thinking.pvstyle = 0;
    PlyState& r = root_searcher->plystack[0];
    // White mates with Qc8 and stalemates with Qc7.
    const char* won = "k7/8/1K6/8/8/8/8/2Q5 w - -";
    fake.add(won, 9960);
    fake.add("k1Q5/8/1K6/8/8/8/8/8 b - -", -10000);
    fake.add("k7/2Q5/1K6/8/8/8/8/8 b - -", 0);
    fake.set_default(-9800);  // the other moves, and everything below them
    Move m = 0;
    std::string out = test_support::captured([&] { m = search_root_of(won); });
    EXPECT_EQ(text(m), "c1c8") << out;
    bool stalemate_kept = false;
    for (int i = 0; i < r.count; i++) stalemate_kept |= text(r.moves[i]) == "c1c7";
    EXPECT_FALSE(stalemate_kept);
    EXPECT_GT(r.count, 10);
    EXPECT_GT(root_searcher->nodes, 0u);

    struct Case {
        const char* name;
        int root, children;
        const char* line;
    } trivial[] = {{"drawn", 0, 0, "1 0 %d 0  %*\n"}, {"lost", -9000, 9200, "1 -9978 %d 0  %*\n"}};
    for (const Case& c : trivial) {
        SCOPED_TRACE(c.name);
        fake.clear();
        const char* fen = "8/8/8/3k4/8/8/8/KR6 b - -";
        fake.add(fen, c.root);
        fake.set_default(c.children);
        out = test_support::captured([&] { m = search_root_of(fen); });
        EXPECT_NE(m, 0u);
        EXPECT_EQ(r.count, 1);
        EXPECT_EQ(root_searcher->nodes, 0u);
        EXPECT_TRUE(text_match::matches(out, c.line)) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
}

// A won root whose every move the bitbases call a loss (a damaged table)
// keeps its moves and is searched as without the bitbase order.
TEST_F(BitbaseProbe, RootFilterNeverDropsEveryMove) {
    const char* root = "8/8/8/3k4/8/8/8/KR6 w - -";
    fake.set_default(9000);  // the root won, and every position after a move won for the side to move
    Move m = 0;
    std::string out = test_support::captured([&] { m = search_root_of(root); });
    EXPECT_NE(m, 0u) << out;
    EXPECT_EQ(out.find("no moves"), std::string::npos) << out;
    EXPECT_EQ(root_searcher->plystack[0].count, 15);  // every legal move
    EXPECT_GT(root_searcher->nodes, 0u);
}

// The sorted root list of a won root: best bitbase score first, the moves
// that throw the win away dropped.
TEST_F(BitbaseProbe, WonRootPlaysTheBestMoveFirst) {
    thinking.pvstyle = 0;
    const char* root = "8/8/8/3k4/8/8/8/KR6 w - -";
    fake.add(root, 9000);
    fake.add("8/8/8/3k4/8/8/1R6/K7 b - -", -8800);  // b1b2: the best
    fake.add("8/8/8/3k4/8/8/8/K2R4 b - -", 8000);   // b1d1: loses
    fake.set_side_default(WHITE, 8400);
    fake.set_side_default(BLACK, -8400);
    std::string out = test_support::captured([&] { search_root_of(root); });
    PlyState& r = root_searcher->plystack[0];
    // Every move scores alike below the root: the first one searched, the
    // best by the bitbases, stays the principal move.
    EXPECT_TRUE(text_match::matches(out, "%*\n2 %d %d %d  Rb1-b2\n%*")) << out;
    EXPECT_EQ(text(r.moves[0]), "b1b2") << out;
    for (int i = 0; i < r.count; i++) EXPECT_NE(text(r.moves[i]), "b1d1");
}

// With a library that answers nothing the search is the same as without one:
// the same moves and node counts at fixed depth, though the library was asked.
TEST_F(BitbaseProbe, ALibraryWithoutAnswersChangesNothing) {
    set_depth_limit(7);
    expect_same_with_and_without_bitbases([&](const char* fen) {
        clear_hash();
        return search_root_of(fen);
    });
    EXPECT_GT(fake.calls(), 1000);
    EXPECT_EQ(fake.bad_calls->load(), 0);
}

// The loader hands the library its folder, the cache in bytes (computed in
// 64 bits and clamped) and the load type.
TEST_F(BitbaseProbe, LoaderPassesFolderCacheAndLoadType) {
    struct Case {
        int megabytes, bytes;
    } cases[] = {{4, 4 << 20},         {0, 0},         {2047, 2047 << 20}, {2048, INT_MAX},
                 {4096, INT_MAX},      {INT_MAX, INT_MAX}, {-1, 0}};
    for (const Case& c : cases) EXPECT_EQ(bitbase_cache_bytes(c.megabytes), c.bytes) << c.megabytes;

    char saved_path[256];
    strcpy(saved_path, egbb_path);
    int saved_size = egbb_cache_size;
    snprintf(egbb_path, sizeof egbb_path, "%.*s", int(strlen(FAKE_EGBB_DIR)) - 1, FAKE_EGBB_DIR);
    egbb_cache_size = 4096;
    egbb_load_type = 3;
    egbb_loaded = false;
    std::string out = test_support::captured(bitbase_loader);
    EXPECT_EQ(out, "loading_time = 0s\n");
    EXPECT_TRUE(egbb_loaded);
    EXPECT_EQ(fake.cache_size->load(), INT_MAX);
    EXPECT_EQ(fake.load_type->load(), 3);
    EXPECT_STREQ(fake.path, FAKE_EGBB_DIR);  // the folder with its slash, not the file
    strcpy(egbb_path, saved_path);
    egbb_cache_size = saved_size;
}

}  // namespace

// ---------------------------------------------------------------- the engine

namespace {

// "score" with the library in the run folder's egbb/ (the default path):
// the library's value when it answers, else the evaluation; without a
// library the evaluation, after the start-up's "EgbbProbe not Loaded!".
TEST(BitbaseEngine, ScoreAsksTheLibraryFirst) {
    const char* script =
        "setboard k7/8/1K6/8/8/8/8/2Q5 w - -\nscore\n"   // in the table: a win
        "setboard 8/8/8/3k4/8/8/8/KR6 b - -\nscore\n"    // in the table: a draw
        "setboard 8/8/8/3k4/8/8/8/KR6 w - -\nscore\n"    // not in it
        "setboard 7k/6pp/8/8/8/8/8/KQ4N1 w - -\nscore\n"  // six men
        "quit\n";
    for (bool with_library : {true, false}) {
        SCOPED_TRACE(with_library ? "with the library" : "without");
        transcript::RunFolder run;
        if (with_library) {
            std::filesystem::create_directory(run.path() / "egbb");
            std::filesystem::copy_file(std::string(FAKE_EGBB_DIR) + "egbbso64.so",
                                       run.path() / "egbb" / "egbbso64.so");
            run.write("egbb/fake_egbb.txt",
                      "9960 k7/8/1K6/8/8/8/8/2Q5 w\n0 8/8/8/3k4/8/8/8/KR6 b\n"
                      "7000 7k/6pp/8/8/8/8/8/KQ4N1 w\n");
        }
        transcript::Transcript t = transcript::run_morvane(run, script);
        EXPECT_TRUE(t.clean()) << t.err;
        EXPECT_EQ(t.status, 0);
        EXPECT_EQ(t.has_line("EgbbProbe not Loaded!"), !with_library) << t.out;
        std::vector<std::string> scores;
        for (const std::string& line : t.lines())
            if (line.find("score = ") != std::string::npos) scores.push_back(line);
        ASSERT_EQ(scores.size(), 4u) << t.out;
        EXPECT_EQ(scores[0], with_library ? "bitbase_score = 9960" : scores[0]);
        EXPECT_EQ(scores[1], with_library ? "bitbase_score = 0" : scores[1]);
        for (int i = with_library ? 2 : 0; i < 4; i++)
            EXPECT_TRUE(text_match::matches(scores[size_t(i)], "score = %d")) << scores[size_t(i)];
    }
}

}  // namespace

// ---------------------------------------------------------------- the project's library

namespace {

// The library of this build with the set-up's tables (linked into its
// folder), loaded as the engine loads it.
struct ProjectLibrary : ::testing::Test {
    long long (*probe_count)() = nullptr;

    void SetUp() override {
        init_search_tests();
        thinking.pvstyle = 1;
        clear_hash();
        egbb_load_type = 1;
    }
    void TearDown() override {
        unsetenv("MORVANE_EGBB_NOOP");
        egbb_loaded = 0;
        egbb_probe = nullptr;
        egbb_probe_ply = 0;
        thinking.pvstyle = 0;
    }
    // Loads the library, with its no-answer switch or with the tables.
    void load(bool noop) {
        if (noop)
            setenv("MORVANE_EGBB_NOOP", "1", 1);
        else
            unsetenv("MORVANE_EGBB_NOOP");
        std::string out = test_support::captured([] { egbb_loaded = load_bitbases(EGBB_LIBRARY_DIR, 4 << 20); });
        ASSERT_EQ(egbb_loaded, 1) << out;
        void* h = dlopen((std::string(EGBB_LIBRARY_DIR) + "/egbbso64.so").c_str(), RTLD_LAZY);
        ASSERT_NE(h, nullptr);
        probe_count = reinterpret_cast<long long (*)()>(dlsym(h, "egbb_probe_count"));
        ASSERT_NE(probe_count, nullptr);
    }
    Move search_root_of(const char* fen, int depth) {
        EXPECT_TRUE(setup(main_searcher, fen)) << fen;
        set_depth_limit(depth);
        clear_hash();
        root_searcher->copy_position(main_searcher);
        return root_searcher->search();
    }
};

// With the library's switch that makes it answer nothing, fixed-depth
// searches take the same moves and nodes as without the library, though
// the library was asked.
TEST_F(ProjectLibrary, SwitchedOffItChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(load(true));
    long long before = probe_count();
    expect_same_with_and_without_bitbases([&](const char* fen) { return search_root_of(fen, 7); });
    EXPECT_GT(probe_count() - before, 1000);
    // Later tests of this process get the tables back.
    ASSERT_NO_FATAL_FAILURE(load(false));
}

// With the tables: the root of a won ending scores in the win band from the
// first iteration and the move keeps the win; a drawn root is played at once.
TEST_F(ProjectLibrary, WonRootsWinAndDrawnRootsArePlayedAtOnce) {
    ASSERT_NO_FATAL_FAILURE(load(false));
    struct Case {
        const char* fen;
        bool won;
    } cases[] = {
        {"8/8/8/4k3/8/8/8/KR6 w - -", true},          // KRK
        {"2K5/8/8/8/5P2/8/8/3k4 w - - 0 1", true},    // KPK, 25 plies to mate
        {"8/2N4K/8/8/4B3/8/8/2k5 w - - 0 1", true},   // KBNK, 55 plies
        {"8/8/5k2/Q7/5K2/8/5r2/8 w - - 0 1", true},   // KQKR, 45 plies
        {"8/8/8/1n2k3/8/7p/8/KQ6 w - - 0 1", true},   // five men, Qxb5 wins
        {"7k/8/8/8/8/8/7P/6K1 w - -", false},          // KPK: a rook pawn, the king in front of it
        {"8/8/8/2Q5/3k4/5K2/8/8 b - -", false},        // the queen is lost
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        Move m = search_root_of(c.fen, 6);
        ASSERT_NE(m, 0u);
        const PlyState& r = root_searcher->plystack[0];
        if (!c.won) {
            EXPECT_EQ(root_searcher->nodes, 0u);
            EXPECT_EQ(r.count, 1);
            continue;
        }
        EXPECT_GT(r.best_score, 3000);
        // The move keeps the win: the position after it is lost for the side to move.
        Searcher& after = searcher_blocks[3];
        after.copy_position(main_searcher);
        after.make_move(m);
        int v;
        if (after.all_men <= 4) {
            ASSERT_EQ(probe_bitbase(after, v), 1);
            EXPECT_LT(v, 0);
        }
    }
    EXPECT_GT(probe_count(), 0);
}

}  // namespace
