// The handlers of the cluster messages, called directly in one process (no
// message leaves it): records from the network with counts, text and moves
// that would overrun or corrupt the searchers are refused or bounded, sound
// ones set the position, run the job and merge its result.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cluster/cluster_internal.h"
#include "search_support.h"

namespace {

constexpr char MATE_IN_ONE[] = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1";  // Ra8#
constexpr char START[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

Move move_of(const char* fen, const char* text) {
    static Searcher scratch;
    scratch.set_board(fen);
    return find_move(scratch, text);
}

InitRecord init_record(const char* fen, std::initializer_list<Move> moves = {}) {
    InitRecord r;
    memset(&r, 0, sizeof r);
    snprintf(r.fen, sizeof r.fen, "%s", fen);
    for (Move m : moves) r.moves[r.move_count++] = int32_t(m);
    return r;
}

struct ClusterHandlers : ::testing::Test {
    void SetUp() override {
        init_search_tests();
        set_depth_limit(64);
        thinking.search_start = get_time();  // the clock check of the test process (rank 0)
        thinking.pvstyle = 1;
        clear_hash();
        processors[0].state = PROC_IDLE;  // a worker between jobs
        processors[0].searcher = nullptr;
    }
    void TearDown() override {
        processors[0].searcher = root_searcher;
        processors[0].state = PROC_WORKING;
        root_searcher->ply = 0;
        root_searcher->pstack = root_searcher->plystack;
        thinking.pvstyle = 0;
    }
    SplitRecord job(std::initializer_list<Move> path, int depth, int alpha, int beta) {
        SplitRecord r;
        memset(&r, 0, sizeof r);
        r.split_id[0] = 7;
        r.split_id[1] = search_serial;
        r.depth = depth;
        r.alpha = alpha;
        r.beta = beta;
        r.node_type = PV_NODE;
        r.state = TRY_NULL;
        for (Move m : path) r.moves[r.move_count++] = int32_t(m);
        return r;
    }
};

TEST_F(ClusterHandlers, InitSetsThePositionAndRefusesBrokenRecords) {
    const Move e4 = move_of(START, "e2e4");
    InitRecord sound = init_record(START, {e4});
    ASSERT_TRUE(apply_init(sound));
    Searcher expected;
    expected.set_board(START);
    expected.make_move(e4);
    EXPECT_EQ(root_searcher->hash_key, expected.hash_key);
    EXPECT_EQ(root_searcher->ply, 0);

    InitRecord unterminated = init_record(START);
    memset(unterminated.fen, 'K', sizeof unterminated.fen);
    InitRecord too_many = init_record(START);
    too_many.move_count = 500;
    for (int& m : too_many.moves) m = int(e4);  // e2e4 a second time is not legal
    InitRecord negative = init_record(START);
    negative.move_count = -3;
    InitRecord illegal = init_record(START, {move_of(START, "e2e4"), move_of(START, "e2e4")});
    struct {
        const char* name;
        InitRecord* record;
        bool accepted;
    } cases[] = {{"unterminated FEN", &unterminated, false},
                 {"500 moves", &too_many, false},
                 {"negative count", &negative, true},
                 {"illegal move", &illegal, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(apply_init(*c.record), c.accepted);
        EXPECT_EQ(position_ready, c.accepted);
    }
}

TEST_F(ClusterHandlers, JobSearchesItsMoveAndReportsScoreAndVariation) {
    InitRecord init = init_record(MATE_IN_ONE);
    ASSERT_TRUE(apply_init(init));
    const Move mate = move_of(MATE_IN_ONE, "a1a8");
    const Move quiet = move_of(MATE_IN_ONE, "a1a2");
    ASSERT_TRUE(mate && quiet);

    // A full window: searched with a zero window first, then again inside it.
    MergeRecord out;
    run_job(job({mate}, 24, -INFINITE_SCORE, INFINITE_SCORE), 3, out);
    EXPECT_EQ(Move(out.move), mate);
    EXPECT_EQ(out.score, -mated_score(1));
    EXPECT_EQ(out.pv_length, 1);
    EXPECT_EQ(Move(out.pv[0]), mate);
    EXPECT_GT(out.nodes, 0);
    EXPECT_EQ(out.split_id[0], 7);
    EXPECT_EQ(root_searcher->ply, 0);
    EXPECT_EQ(processors[0].state, PROC_IDLE);

    // A result outside the window has no variation.
    run_job(job({quiet}, 24, 5000, 5001), 3, out);
    EXPECT_EQ(Move(out.move), quiet);
    EXPECT_GE(out.score, -5000);
    EXPECT_EQ(out.pv_length, 0);
}

TEST_F(ClusterHandlers, JobRefusesRecordsItCannotReplay) {
    InitRecord init = init_record(MATE_IN_ONE);
    ASSERT_TRUE(apply_init(init));
    const Move mate = move_of(MATE_IN_ONE, "a1a8");
    const Move black_move = move_of("6k1/5ppp/8/8/8/8/8/R5K1 b - - 0 1", "g8f8");
    SplitRecord long_path = job({mate}, 24, -100, 100);
    long_path.move_count = 500;
    SplitRecord negative = job({mate}, 24, -100, 100);
    negative.move_count = -1;
    SplitRecord empty = job({}, 24, -100, 100);
    SplitRecord stale = job({mate}, 24, -100, 100);
    stale.split_id[1] = search_serial - 1;
    SplitRecord window = job({mate}, 24, 100, -100);
    SplitRecord type = job({mate}, 24, -100, 100);
    type.node_type = 9;
    struct {
        const char* name;
        SplitRecord record;
    } cases[] = {{"500 moves", long_path},
                 {"negative count", negative},
                 {"no move", empty},
                 {"illegal move", job({black_move}, 24, -100, 100)},
                 {"null split move", job({0}, 24, -100, 100)},
                 {"move after a mate", job({mate, black_move}, 24, -100, 100)},
                 {"other search", stale},
                 {"empty window", window},
                 {"node type", type}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        MergeRecord out;
        memset(&out, 0x5a, sizeof out);
        run_job(c.record, 3, out);
        EXPECT_EQ(out.move, 0);
        EXPECT_EQ(out.nodes, 0);
        EXPECT_EQ(root_searcher->ply, 0);
    }
    // The position is intact: a sound job still finds the mate.
    MergeRecord out;
    run_job(job({mate}, 16, -INFINITE_SCORE, INFINITE_SCORE), 3, out);
    EXPECT_EQ(out.score, -mated_score(1));
}

// A PV split node (black after 1.e4 e5 2.Nf3, window -30 to 30 from black's
// side) hands out moves that lose material: each is tested with a zero
// window at the node's alpha, stays below it, and is not searched again with
// the whole window.
TEST_F(ClusterHandlers, JobTestsALaterMoveAgainstTheSplitNodesAlpha) {
    Searcher root;
    root.set_board(START);
    std::vector<Move> path;
    for (const char* text : {"e2e4", "e7e5", "g1f3"}) {
        path.push_back(find_move(root, text));
        root.make_move(path.back());
    }
    const int alpha = -30, beta = 30;
    for (const char* text : {"d8h4", "d8g5", "f8a3"}) {
        for (int depth : {24, 40}) {
            SCOPED_TRACE(std::string(text) + " depth " + std::to_string(depth));
            InitRecord init = init_record(START, {path[0], path[1], path[2]});
            ASSERT_TRUE(apply_init(init));
            clear_hash();
            MergeRecord out;
            const int64_t before = job_searches;
            run_job(job({find_move(root, text)}, depth, -beta, -alpha), 3, out);
            ASSERT_NE(out.move, 0);
            EXPECT_LE(out.score, alpha);
            EXPECT_EQ(out.pv_length, 0);
            EXPECT_EQ(job_searches - before, 1);
        }
    }
}

// A split point in block 5 at ply 1 of the start position after e2e4,
// worked for by process 3.
struct MergeHandler : ClusterHandlers {
    Searcher& l = searcher_blocks[5];
    Move reply = 0, second = 0;
    void SetUp() override {
        ClusterHandlers::SetUp();
        ASSERT_TRUE(l.set_board(START));
        l.push_move(find_move(l, "e2e4"));
        reply = find_move(l, "e7e5");
        l.make_move(reply);
        second = find_move(l, "g1f3");
        l.unmake_move();
        PlyState& ps = *l.pstack;
        ps.alpha = -50;
        ps.beta = 50;
        ps.best_score = -INFINITE_SCORE;
        ps.best_move = 0;
        ps.bound = UPPER;
        ps.pv_length = l.ply;
        l.in_use = 1;
        l.master = nullptr;
        l.stop = 0;
        l.n_host_workers = 1;
        l.host_workers[0] = 3;
        l.nodes = 0;
    }
    void TearDown() override {
        l.in_use = 0;
        l.n_host_workers = 0;
        ClusterHandlers::TearDown();
    }
    MergeRecord result(Move move, int score, std::initializer_list<Move> pv) {
        MergeRecord r;
        memset(&r, 0, sizeof r);
        r.nodes = 1000;
        r.split_id[0] = split_identity(5);
        r.split_id[1] = search_serial;
        r.move = int32_t(move);
        r.score = score;
        r.pv_length = l.ply;
        r.pv[r.pv_length++] = int32_t(move);  // pv[split ply] is the split move
        for (Move m : pv) r.pv[r.pv_length++] = int32_t(m);
        return r;
    }
};

TEST_F(MergeHandler, RefusesRecordsThatNameNoSplitPointOfTheSource) {
    struct {
        const char* name;
        int block, serial, source;
        bool in_use;
    } cases[] = {{"block 500", 500, search_serial, 3, true},
                 {"block -1", -1, search_serial, 3, true},
                 {"free block", split_identity(5), search_serial, 3, false},
                 {"other block", split_identity(6), search_serial, 3, true},
                 {"other search", split_identity(5), search_serial + 1, 3, true},
                 {"other source", split_identity(5), search_serial, 2, true}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        l.in_use = c.in_use;
        MergeRecord r = result(reply, 10, {second});
        r.split_id[0] = c.block;
        r.split_id[1] = c.serial;
        EXPECT_FALSE(apply_merge(r, c.source));
        EXPECT_EQ(l.pstack->best_score, -INFINITE_SCORE);
        EXPECT_EQ(l.n_host_workers, 1);
        EXPECT_EQ(uint64_t(l.nodes), 0u);
    }
}

TEST_F(MergeHandler, AppliesScoresBoundsAndBoundedVariations) {
    const Move illegal = move_of(START, "e2e4");  // not a move of the position after e4 e5
    struct {
        const char* name;
        Move move;
        int score;
        int pv_length;  // 0: as built
        std::initializer_list<Move> pv;
        int best_score, bound, kept_pv_length;
    } cases[] = {
        {"inside the window", reply, 10, 0, {second}, 10, EXACT, 3},
        {"variation of 200", reply, 10, 200, {second}, 10, EXACT, 1},
        {"variation cut at an illegal move", reply, 10, 0, {second, illegal}, 10, EXACT, 3},
        {"equal to beta is a fail high", reply, 50, 0, {second}, 50, LOWER, 1},
        {"above beta", reply, 300, 0, {}, 300, LOWER, 1},
        {"stopped job", 0, 10, 0, {}, -INFINITE_SCORE, UPPER, 1},
        {"illegal move", illegal, 10, 0, {}, -INFINITE_SCORE, UPPER, 1},
        {"score out of range", reply, 40000, 0, {}, -INFINITE_SCORE, UPPER, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        MergeRecord r = result(c.move, c.score, c.pv);
        if (c.pv_length) r.pv_length = c.pv_length;
        const HashKey key = l.hash_key;
        EXPECT_TRUE(apply_merge(r, 3));
        EXPECT_EQ(l.pstack->best_score, c.best_score);
        EXPECT_EQ(l.pstack->bound, c.bound);
        EXPECT_EQ(l.pstack->pv_length, c.kept_pv_length);
        EXPECT_EQ(l.n_host_workers, 0);
        EXPECT_EQ(uint64_t(l.nodes), 1000u);
        EXPECT_EQ(l.hash_key, key);
        EXPECT_EQ(l.ply, 1);
    }
}

// The search stops and process 3 does not answer: the split point gives it
// up, and its MERGE, when it comes at last, is stale, even once the block
// has been handed out to process 3 again.
TEST_F(MergeHandler, AGivenUpJobsLateResultIsStale) {
    const MergeRecord late = result(reply, 10, {second});
    thinking.abort_search = true;
    wait_for_host_workers(processors[1], l);  // not processor 0: no messages, no input
    thinking.abort_search = false;
    EXPECT_EQ(l.n_host_workers, 0);
    l.host_workers[l.n_host_workers++] = 3;
    EXPECT_FALSE(apply_merge(late, 3));
    EXPECT_EQ(l.pstack->best_score, -INFINITE_SCORE);
    EXPECT_EQ(uint64_t(l.nodes), 0u);
    EXPECT_TRUE(apply_merge(result(reply, 10, {second}), 3));  // the new hand-out's
    EXPECT_EQ(l.pstack->best_score, 10);
}

// Entries of another process's table: sound ones are stored as sent; fields
// no table entry has are skipped; what this process found deeper stays.
TEST(SharedHash, StoresSoundEntriesAndKeepsWhatIsDeeper) {
    init_search_tests();
    clear_hash();
    auto entry = [](HashKey key, int depth, int score = 25, uint8_t flags = LOWER - EXACT) {
        return HashShare{key, 0x1234, int16_t(score), uint8_t(depth), flags};
    };
    constexpr HashKey K = 0x0123456789abcdefULL;
    struct {
        const char* name;
        HashShare e;
        bool stored;
    } cases[] = {
        {"sound, black to move", entry(K, 7, -40, uint8_t(UPPER - EXACT) | 8), true},
        {"key 0", entry(0, 7), false},
        {"flags beyond side, threat and bound", entry(K + 1, 7, 25, 0x7f), false},
        {"score beyond the range", entry(K + 2, 7, INFINITE_SCORE), false},
        {"score below the range", entry(K + 3, 7, -INFINITE_SCORE), false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(apply_hash_entries(&c.e, 1), c.stored ? 1 : 0);
        // (key 0 marks an empty slot: there is nothing to look up)
        const HashEntry* h = c.e.key ? find_hash_entry(c.e.flags >> 3 & 1, c.e.key) : nullptr;
        ASSERT_EQ(h != nullptr, c.stored);
        if (!h) continue;
        EXPECT_EQ(h->move, c.e.move);
        EXPECT_EQ(h->score, c.e.score);
        EXPECT_EQ(h->depth, c.e.depth);
        EXPECT_EQ(h->flags & 7, c.e.flags & 7);
    }

    // The same key: a shallower entry from elsewhere leaves the local one.
    store_hash(WHITE, K, 10, 0, EXACT, 5, 0x777, 0);
    HashShare shallow = entry(K, 6), deeper = entry(K, 12);
    EXPECT_EQ(apply_hash_entries(&shallow, 1), 0);
    EXPECT_EQ(find_hash_entry(WHITE, K)->depth, 10);
    EXPECT_EQ(apply_hash_entries(&deeper, 1), 1);
    EXPECT_EQ(find_hash_entry(WHITE, K)->depth, 12);

    // A bucket full of this search's deeper entries takes no shallower one.
    constexpr HashKey B = 0x5000000000000077ULL;  // same low word: the same bucket
    for (HashKey i = 1; i <= 4; i++) store_hash(WHITE, B + (i << 40), 9, 0, EXACT, 0, 0, 0);
    HashShare batch[2] = {entry(B + (9ULL << 40), 5), entry(B + (10ULL << 40), 20)};
    EXPECT_EQ(apply_hash_entries(batch, 2), 1);
    EXPECT_EQ(find_hash_entry(WHITE, batch[0].key), nullptr);
    ASSERT_NE(find_hash_entry(WHITE, batch[1].key), nullptr);
    EXPECT_EQ(find_hash_entry(WHITE, batch[1].key)->depth, 20);
}

}  // namespace
