// The generators' fixed orders, the captures / non-captures split, the
// evasion and check generators, and the attack, check and legality tests,
// each against a plain definition over a varied set of positions.
#include <set>

#include "tests/board_support.h"

namespace {

using namespace board_test;

std::string texts(const std::vector<Move>& moves) {
    std::string out;
    for (Move m : moves) {
        if (!out.empty()) out += ' ';
        out += move_text(m);
    }
    return out;
}

// Runs one generator into a fresh list of the current ply.
template <typename Gen>
std::vector<Move> generate(Searcher& s, Gen gen) {
    s.pstack->count = 0;
    (s.*gen)();
    return std::vector<Move>(s.pstack->moves, s.pstack->moves + s.pstack->count);
}

// Squares of `color`'s men attacking `target`, found by walking from the target.
std::set<int> walked_attackers(const Searcher& s, int color, int target) {
    std::set<int> out;
    const int base = 6 * color;
    const int back = color == WHITE ? -16 : 16;
    for (int d : {back - 1, back + 1})
        if (s.board[target + d] == base + PAWN) out.insert(target + d);
    for (int d : {18, -18, 33, -33, 14, -14, -31, 31})
        if (s.board[target + d] == base + KNIGHT) out.insert(target + d);
    for (int d : {17, -17, 15, -15, 16, -16, 1, -1}) {
        if (s.board[target + d] == base + KING) out.insert(target + d);
        const bool diagonal = d == 17 || d == -17 || d == 15 || d == -15;
        int t = target + d;
        while (s.board[t] == EMPTY) t += d;
        if (s.board[t] == base + QUEEN || s.board[t] == base + (diagonal ? BISHOP : ROOK)) out.insert(t);
    }
    return out;
}

bool leaves_own_king_attacked(Searcher& s, Move m) {
    s.make_move(m);
    const bool bad = mover_king_attacked(s);
    s.unmake_move();
    return bad;
}

// ---------------------------------------------------------------- orders

TEST(BoardMovegen, FixedOrdersOfTheGenerators) {
    struct Case {
        const char* fen;
        void (Searcher::*gen)();
        const char* expected;
    };
    const Case cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", &Searcher::gen_all,
         "g1h3 g1f3 b1c3 b1a3 h2h3 h2h4 g2g3 g2g4 f2f3 f2f4 e2e3 e2e4 d2d3 d2d4 c2c3 c2c4 b2b3 b2b4 a2a3 a2a4"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", &Searcher::gen_captures, ""},
        // Promotions: capturing ones and the queen push among the captures,
        // the other pushes among the quiet moves.
        {"3r3k/4P3/8/8/8/8/8/K7 w - - 0 1", &Searcher::gen_captures, "e7d8Q e7d8N e7d8R e7d8B e7e8Q"},
        {"3r3k/4P3/8/8/8/8/8/K7 w - - 0 1", &Searcher::gen_noncaptures, "a1b2 a1a2 a1b1 e7e8N e7e8R e7e8B"},
        {"4k3/8/8/8/8/8/1p6/R1N1K3 b - - 0 1", &Searcher::gen_captures,
         "b2c1Q b2c1N b2c1R b2c1B b2a1Q b2a1N b2a1R b2a1B b2b1Q"},
        // En passant from the lower file first; none without a pawn beside.
        {"4k3/8/8/2PpP3/8/8/8/4K3 w - d6 0 1", &Searcher::gen_captures, "c5d6 e5d6"},
        {"4k3/8/8/8/2pPp3/8/8/4K3 b - d3 0 1", &Searcher::gen_captures, "e4d3 c4d3"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", &Searcher::gen_captures, "e5d6"},
        {"4k3/8/8/3p4/8/8/8/4K3 w - d6 0 1", &Searcher::gen_captures, ""},
        // Pieces by kind (knights, bishops, rooks, queens, king), rays in order.
        {"4k3/8/8/8/8/2n5/1Q6/Kb1R4 w - - 0 1", &Searcher::gen_captures, "d1b1 b2b1 b2c3 a1b1"},
        {"6k1/8/8/8/8/8/8/KB5R w - - 0 1", &Searcher::gen_noncaptures,
         "b1c2 b1d3 b1e4 b1f5 b1g6 b1h7 b1a2 h1h2 h1h3 h1h4 h1h5 h1h6 h1h7 h1h8 h1g1 h1f1 h1e1 h1d1 h1c1 "
         "a1b2 a1a2"},
        // Evasions: king steps (never along the checking rank), then the
        // blocks nearest the king first, each man in kind order.
        {"4k3/8/8/8/8/1Q2NB2/8/r3K3 w - - 0 1", &Searcher::gen_evasions, "e1f2 e1d2 e1e2 e3d1 f3d1 b3d1 b3b1"},
        {"4k3/8/8/8/8/3n4/8/4K2r w - - 0 1", &Searcher::gen_evasions, "e1d2 e1e2"},
        {"4k3/8/8/8/8/3n4/8/1B2K3 w - - 0 1", &Searcher::gen_evasions, "e1d2 e1e2 e1f1 e1d1 b1d3"},
        // Pawn evasions: pushes onto the line (single or double), captures, en passant.
        {"4k3/8/8/q7/8/8/1PP1P3/4K2R w K - 0 1", &Searcher::gen_evasions, "e1f2 e1f1 e1d1 c2c3 b2b4"},
        {"8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1", &Searcher::gen_evasions,
         "c5d6 c5b4 c5b6 c5d4 c5c6 c5c4 c5d5 c5b5 e4d3"},
        // Quiet checks: pawn pushes onto the king's attack squares, double steps too.
        {"7k/2p5/4p3/8/3K4/8/8/8 b - - 0 1", &Searcher::gen_checks, "c7c5 e6e5"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", &Searcher::gen_checks, ""},
        // A pawn on the enemy king's file stays on the line whichever way it
        // faces, so its push uncovers nothing.
        {"4R3/8/4P3/8/4k3/8/8/K7 w - - 0 1", &Searcher::gen_checks, ""},
        {"k7/8/8/4K3/8/4p3/8/4r3 b - - 0 1", &Searcher::gen_checks, ""},
        {"4R3/8/8/8/4P3/8/8/K3k3 w - - 0 1", &Searcher::gen_checks, ""},
        {"8/8/8/k7/8/2P5/8/4B2K w - - 0 1", &Searcher::gen_checks, "c3c4"},
        {"4R3/8/8/8/8/8/3P4/2k1K3 w - - 0 1", &Searcher::gen_checks, "e8c8"},
    };
    for (const Case& c : cases) {
        auto s = make_searcher(c.fen);
        EXPECT_EQ(texts(generate(*s, c.gen)), c.expected) << c.fen;
    }
}

TEST(BoardMovegen, CastlingConditions) {
    struct Case {
        const char* fen;
        bool king_side, queen_side;
    };
    const Case cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, true},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", true, true},
        {"r3k2r/8/8/8/8/8/4q3/R3K2R w KQkq - 0 1", false, false},  // in check
        {"r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1", false, true},   // f1 attacked
        {"r3k2r/8/8/8/8/7n/8/R3K2R w KQkq - 0 1", false, true},    // g1 attacked
        {"r2rk2r/8/8/8/8/8/8/R3K2R w KQk - 0 1", true, false},     // d1 attacked
        {"r3k2r/8/8/8/8/8/8/RN2K2R w KQkq - 0 1", true, false},    // b1 occupied
        {"r3k2r/8/8/8/8/8/b7/R3K2R w KQkq - 0 1", true, true},     // only b1 attacked
        {"r3k2r/8/8/8/8/8/8/R3K2R w Kkq - 0 1", true, false},      // no right
        {"r3k2r/8/8/8/8/8/8/R3KB1R w KQkq - 0 1", false, true},    // f1 occupied
        {"r3k2r/8/8/8/8/8/8/R1R1K2R b KQkq - 0 1", true, false},   // c8 attacked
    };
    for (const Case& c : cases) {
        auto s = make_searcher(c.fen);
        const std::vector<Move> quiet = generate(*s, &Searcher::gen_noncaptures);
        const Move k = s->player == WHITE ? 0x20010604u : 0x20077674u;
        const Move q = s->player == WHITE ? 0x20010204u : 0x20077274u;
        EXPECT_EQ(std::count(quiet.begin(), quiet.end(), k), c.king_side ? 1 : 0) << c.fen;
        EXPECT_EQ(std::count(quiet.begin(), quiet.end(), q), c.queen_side ? 1 : 0) << c.fen;
        EXPECT_EQ(s->is_pseudo_legal(k), c.king_side ? 1 : 0) << c.fen;
        EXPECT_EQ(s->is_pseudo_legal(q), c.queen_side ? 1 : 0) << c.fen;
    }
}

// ---------------------------------------------------------------- sets

TEST(BoardMovegen, SplitLegalityEvasionsAndChecksOverManyPositions) {
    auto s = std::make_unique<Searcher>();
    for (const std::string& fen : varied_positions()) {
        ASSERT_TRUE(s->set_board(fen.c_str()));
        const std::vector<Move> all = generate(*s, &Searcher::gen_all);
        const std::vector<Move> captures = generate(*s, &Searcher::gen_captures);
        const std::vector<Move> quiet = generate(*s, &Searcher::gen_noncaptures);
        const std::set<Move> all_set(all.begin(), all.end());
        ASSERT_EQ(all_set.size(), all.size()) << fen << ": a move generated twice";
        std::vector<Move> joined = captures;
        joined.insert(joined.end(), quiet.begin(), quiet.end());
        EXPECT_EQ(joined, all) << fen;

        for (Move m : captures) {
            const bool queen_push = move_promotion(m) && piece_type[move_promotion(m)] == QUEEN;
            EXPECT_TRUE(move_captured(m) || queen_push) << fen << " " << move_text(m);
        }
        for (Move m : quiet) {
            EXPECT_EQ(move_captured(m), 0) << fen << " " << move_text(m);
            EXPECT_FALSE(move_promotion(m) && piece_type[move_promotion(m)] == QUEEN) << fen << " " << move_text(m);
        }
        for (Move m : all) {
            const int victim = move_is_ep(m) ? 6 * s->opponent + PAWN : s->board[move_to(m)];
            EXPECT_EQ(move_captured(m), victim) << fen << " " << move_text(m);
            EXPECT_EQ(move_piece(m), s->board[move_from(m)]) << fen << " " << move_text(m);
            EXPECT_EQ(s->is_pseudo_legal(m), 1) << fen << " " << move_text(m);
        }

        std::set<Move> legal;
        for (Move m : all)
            if (!leaves_own_king_attacked(*s, m)) legal.insert(m);

        if (s->in_check()) {
            const std::vector<Move> evasions = generate(*s, &Searcher::gen_evasions);
            const std::set<Move> evasion_set(evasions.begin(), evasions.end());
            EXPECT_EQ(evasion_set.size(), evasions.size()) << fen;
            EXPECT_EQ(evasion_set, legal) << fen;
            continue;
        }
        for (Move m : all)
            EXPECT_EQ(s->is_illegal(m) != 0, legal.count(m) == 0) << fen << " " << move_text(m);

        // Quiet checks: after the legality filter, exactly the legal quiet,
        // non-castling, non-promoting moves that leave the enemy king attacked.
        std::set<Move> expected_checks;
        for (Move m : legal) {
            if (move_captured(m) || move_promotion(m) || move_is_castle(m)) continue;
            s->make_move(m);
            if (s->attacked(s->opponent, s->king_square(s->player))) expected_checks.insert(m);
            s->unmake_move();
        }
        const std::vector<Move> checks = generate(*s, &Searcher::gen_checks);
        std::set<Move> check_set;
        for (Move m : checks) {
            EXPECT_TRUE(all_set.count(m)) << fen << " " << move_text(m) << " is not a generated move";
            if (!s->is_illegal(m)) {
                EXPECT_TRUE(check_set.insert(m).second) << fen << " twice: " << move_text(m);
            }
        }
        EXPECT_EQ(check_set, expected_checks) << fen;
    }
}

TEST(BoardMovegen, GivesCheckMatchesTheAttackersAfterTheMove) {
    auto s = std::make_unique<Searcher>();
    for (const std::string& fen : varied_positions()) {
        ASSERT_TRUE(s->set_board(fen.c_str()));
        for (Move m : legal_moves(*s)) {
            int checker = -1;
            const int result = s->gives_check(m, checker);
            s->make_move(m);
            const std::set<int> by = walked_attackers(*s, s->opponent, s->king_square(s->player));
            const HistoryRecord& r = s->hstack[s->hply - 1];
            EXPECT_EQ(r.checks, result);
            EXPECT_EQ(r.checker, checker);
            const std::string what = fen + " " + move_text(m);
            EXPECT_EQ(s->in_check(), !by.empty()) << what;
            if (by.empty()) {
                EXPECT_EQ(result, 0) << what;
                EXPECT_EQ(checker, 0) << what;
            } else if (by.size() == 1) {
                const int only = *by.begin();
                if (only == move_to(m) && !move_is_castle(m)) {
                    EXPECT_EQ(result, 1) << what;
                    EXPECT_EQ(checker, 0) << what;
                } else {
                    EXPECT_EQ(result, 2) << what;
                    EXPECT_EQ(checker, only) << what;
                }
            } else {
                EXPECT_EQ(result, 3) << what;
                EXPECT_TRUE(by.count(checker)) << what;
                // The to-square is the other checker, unless an en passant
                // capture opened two lines at once.
                if (!move_is_ep(m)) {
                    EXPECT_TRUE(by.count(move_to(m))) << what;
                }
            }
            s->unmake_move();
        }
    }
}

TEST(BoardMovegen, AttackedMatchesAWalkFromTheSquare) {
    auto s = std::make_unique<Searcher>();
    for (const std::string& fen : varied_positions(1, 20)) {
        ASSERT_TRUE(s->set_board(fen.c_str()));
        for (int color = 0; color < 2; color++)
            for (int t = 0; t < 120; t++) {
                if (!on_board(t)) continue;
                const std::set<int> by = walked_attackers(*s, color, t);
                EXPECT_EQ(s->attacked(color, t), by.empty() ? 0 : 1) << fen << " " << t;
                int squares[16];
                const int n = s->attackers(color, t, squares);
                EXPECT_EQ(std::set<int>(squares, squares + n), by) << fen << " " << t;
            }
        EXPECT_EQ(s->attacked(2, 0), 0);
    }
}

// Stored moves from other positions and mutated words: possible exactly
// when the generators produce the same word here.
TEST(BoardMovegen, PseudoLegalityAgreesWithGeneration) {
    auto s = std::make_unique<Searcher>();
    const std::vector<std::string> fens = varied_positions(2, 30);
    std::vector<Move> pool;
    for (const std::string& fen : fens) {
        s->set_board(fen.c_str());
        for (Move m : generate(*s, &Searcher::gen_all)) pool.push_back(m);
    }
    std::mt19937 rng(3);
    for (const std::string& fen : fens) {
        ASSERT_TRUE(s->set_board(fen.c_str()));
        const std::vector<Move> all = generate(*s, &Searcher::gen_all);
        const std::set<Move> all_set(all.begin(), all.end());
        for (int i = 0; i < 300; i++) {
            Move m = pool[rng() % pool.size()];
            switch (rng() % 6) {
                case 0: break;
                case 1: m ^= Move(1) << (rng() % 32); break;                   // one bit
                case 2: m = (m & ~0xF00000u) | Move(rng() % 16) << 20; break;  // victim
                case 3: m = (m & ~0xF000000u) | Move(rng() % 16) << 24; break; // promotion
                case 4: m = (m & ~0xFF00u) | Move(rng() % 128) << 8; break;    // destination
                case 5: m = rng(); break;
            }
            EXPECT_EQ(s->is_pseudo_legal(m), all_set.count(m) ? 1 : 0)
                << fen << " word 0x" << std::hex << m;
        }
    }
}

// ---------------------------------------------------------------- edge cases

TEST(BoardMovegen, CheckAndLegalityEdgeCases) {
    struct Case {
        const char* fen;
        const char* move;
        int checks;           // gives_check
        const char* checker;  // "" for none
    };
    const Case cases[] = {
        // Promoting with check along the pawn's own line.
        {"r7/1P6/4K3/8/8/8/8/7k w - - 0 1", "b7a8q", 1, ""},
        {"r7/1P6/4K3/8/8/8/8/7k w - - 0 1", "b7a8n", 0, ""},
        {"r7/1P6/4K3/8/8/8/8/7k w - - 0 1", "b7b8q", 0, ""},
        {"7K/4P3/8/8/8/8/8/4k3 w - - 0 1", "e7e8q", 1, ""},
        {"7K/4P3/8/8/8/8/8/4k3 w - - 0 1", "e7e8n", 0, ""},
        // The castling rook's check.
        {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", 2, "f1"},
        {"3k4/8/8/8/8/8/8/R3K3 w Q - 0 1", "e1c1", 2, "d1"},
        {"8/8/8/8/8/8/8/R3K1k1 w Q - 0 1", "e1c1", 2, "d1"},
        // Uncovered by an en passant capture, on the rank and on a diagonal.
        {"8/8/8/1k1pP2R/8/8/8/4K3 w - d6 0 1", "e5d6", 2, "h5"},
        {"4k3/b7/8/8/2pP4/8/8/6K1 b - d3 0 1", "c4d3", 2, "a7"},
        {"7k/8/8/8/2pP4/8/4K3/8 b - d3 0 1", "c4d3", 1, ""},
        {"B3R3/8/8/3pP3/4k3/8/8/7K w - d6 0 1", "e5d6", 3, "e8"},
        // Discovered by a piece leaving the line, together with a direct check.
        {"4k3/8/8/8/4N3/8/8/4RK2 w - - 0 1", "e4c5", 2, "e1"},
        {"4k3/8/8/8/4N3/8/8/4RK2 w - - 0 1", "e4d6", 3, "e1"},
        {"4k3/8/8/8/4N3/8/8/4RK2 w - - 0 1", "e4g3", 2, "e1"},
        {"4k3/8/8/8/4N3/8/8/4RK2 w - - 0 1", "f1g2", 0, ""},
    };
    for (const Case& c : cases) {
        auto s = make_searcher(c.fen);
        Move m = 0;
        for (Move g : legal_moves(*s)) {
            std::string text = move_text(g);
            for (char& ch : text) ch = char(std::tolower(ch));
            if (text == c.move) m = g;
        }
        ASSERT_NE(m, 0u) << c.fen << " " << c.move;
        int checker = -1;
        EXPECT_EQ(s->gives_check(m, checker), c.checks) << c.fen << " " << c.move;
        EXPECT_EQ(checker, *c.checker ? text_to_sq(c.checker) : 0) << c.fen << " " << c.move;
    }
}

TEST(BoardMovegen, PinDirections) {
    struct Case {
        const char* fen;
        const char* square;
        int color, expected;
    };
    const Case cases[] = {
        {"4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", "e2", WHITE, 16},    // pinned on the file
        {"4k3/8/8/8/b7/8/2B5/4K3 w - - 0 1", "c2", WHITE, 0},      // a4-e1 does not pass c2
        {"4k3/8/8/8/b7/8/2B5/3K4 w - - 0 1", "c2", WHITE, 15},     // pinned on the diagonal
        {"4k3/4r3/8/4N3/8/8/4N3/4K3 w - - 0 1", "e2", WHITE, 0},   // a second man between
        {"4k3/4b3/8/8/8/8/4N3/4K3 w - - 0 1", "e2", WHITE, 0},     // a bishop does not pin on a file
        {"7k/4R3/8/8/8/8/4N3/4K3 w - - 0 1", "e2", WHITE, 0},      // own rook behind
        {"4k3/8/8/4N3/8/8/8/4R1K1 w - - 0 1", "e5", BLACK, -16},   // discovery line to the enemy king
        {"4k3/8/8/4N3/8/8/8/4B1K1 w - - 0 1", "e5", BLACK, 0},
        {"4k3/8/8/8/8/8/8/R2NK3 w - - 0 1", "d1", WHITE, 0},       // own rook
        {"4k3/8/8/8/8/8/8/r2NK3 w - - 0 1", "d1", WHITE, -1},
    };
    for (const Case& c : cases) {
        auto s = make_searcher(c.fen);
        EXPECT_EQ(s->pin_direction(text_to_sq(c.square), c.color), c.expected) << c.fen;
    }
}

TEST(BoardMovegen, IllegalAndImpossibleStoredMoves) {
    // En passant that would expose the own king along the rank, and the
    // same with another man between.
    auto s = make_searcher("4k3/8/8/K2pP2q/8/8/8/8 w - d6 0 1");
    const Move ep = make_move_word(text_to_sq("e5"), text_to_sq("d6"), WPAWN, BPAWN, 0, FLAG_EP);
    EXPECT_EQ(s->is_pseudo_legal(ep), 1);
    EXPECT_EQ(s->is_illegal(ep), 1);
    s = make_searcher("4k3/8/8/KN1pP2q/8/8/8/8 w - d6 0 1");
    EXPECT_EQ(s->is_illegal(ep), 0);
    s = make_searcher("4k3/8/8/K2pP1Nq/8/8/8/8 w - d6 0 1");
    EXPECT_EQ(s->is_illegal(ep), 0);

    // A stored move whose man has gone, a capture whose victim changed,
    // castling over an attacked square.
    s = make_searcher("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    const Move rook_lift = make_move_word(text_to_sq("a1"), text_to_sq("a8"), WROOK, BROOK);
    EXPECT_EQ(s->is_pseudo_legal(rook_lift), 1);
    EXPECT_EQ(s->is_pseudo_legal(make_move_word(text_to_sq("a1"), text_to_sq("a8"), WROOK, BQUEEN)), 0);
    EXPECT_EQ(s->is_pseudo_legal(make_move_word(text_to_sq("b1"), text_to_sq("b8"), WROOK)), 0);
    s = make_searcher("r3k2r/8/8/8/8/8/8/1R2K2R w Kkq - 0 1");
    EXPECT_EQ(s->is_pseudo_legal(rook_lift), 0);
    s = make_searcher("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    EXPECT_EQ(s->is_pseudo_legal(0x20010604u), 1);
    s = make_searcher("r3k2r/8/8/8/8/8/6r1/R3K2R w KQkq - 0 1");
    EXPECT_EQ(s->is_pseudo_legal(0x20010604u), 0);
    EXPECT_EQ(s->is_pseudo_legal(0x20010204u), 1);
    EXPECT_EQ(s->is_pseudo_legal(0), 0);
}

}  // namespace
