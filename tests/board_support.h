// Helpers shared by the board tests: a legal-move counter over the
// generators, legal move lists, whole-Board snapshots, a rebuild of the
// derived fields for comparison, and a varied set of test positions.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "eval/eval.h"
#include "harness/move_lists.h"
#include "searcher/searcher.h"

namespace board_test {

inline std::unique_ptr<Searcher> make_searcher(const char* fen = nullptr) {
    auto s = std::make_unique<Searcher>();
    if (!fen || !s->set_board(fen)) {
        EXPECT_TRUE(fen == nullptr) << "rejected: " << fen;
        s->new_position();  // something sound to go on with
    }
    return s;
}

// Legal moves in generation order: evasions when in check, else every
// generated move that is_illegal passes.
inline std::vector<Move> legal_moves(Searcher& s) {
    std::vector<Move> out;
    test_support::for_each_legal(s, [&](Move m) { out.push_back(m); });
    return out;
}

// Whether the side that just moved left its own king attacked.
inline bool mover_king_attacked(const Searcher& s) { return s.attacked(s.player, s.king_square(s.opponent)) != 0; }

// Legal-tree leaf count; every leaf is made and taken back.
using test_support::count_legal;

inline std::string move_text(Move m) {
    char b[8];
    move_to_text(m, b);
    return b;
}

inline std::string fen_of(const Searcher& s) {
    char b[128];
    s.get_fen(b);
    return b;
}

// Every field of the Board, piece-list order and node identity included.
struct Snapshot {
    int squares[128];
    int player, opponent, castle, epsquare, fifty, hply, ply;
    int pawn_count[2], material[2], man_count[15], all_men;
    Bitboard all_bb, pieces_bb[2], pawns_bb[2];
    HashKey hash_key, pawn_hash_key;
    int16_t pcsq[2][2];
    const PieceNode* nodes[128];
    std::vector<int> lists[13];
    const int* board;
    const PlyState* pstack;

    explicit Snapshot(const Searcher& s) {
        for (int sq = 0; sq < 128; sq++) {
            squares[sq] = on_board(sq) ? s.board[sq] : -1;
            nodes[sq] = s.square_node[sq];
        }
        player = s.player;
        opponent = s.opponent;
        castle = s.castle;
        epsquare = s.epsquare;
        fifty = s.fifty;
        hply = s.hply;
        ply = s.ply;
        for (int c = 0; c < 2; c++) {
            pawn_count[c] = s.pawn_count[c];
            material[c] = s.material[c];
            pieces_bb[c] = s.pieces_bb[c];
            pawns_bb[c] = s.pawns_bb[c];
            pcsq[c][0] = s.pcsq_sum[c].mg;
            pcsq[c][1] = s.pcsq_sum[c].eg;
        }
        std::memcpy(man_count, s.man_count, sizeof man_count);
        all_men = s.all_men;
        all_bb = s.all_bb;
        hash_key = s.hash_key;
        pawn_hash_key = s.pawn_hash_key;
        for (int c = 1; c <= 12; c++)
            for (const PieceNode* n = s.plist[c]; n; n = n->next) lists[c].push_back(n->sq);
        board = s.board;
        pstack = s.pstack;
    }

    bool operator==(const Snapshot& o) const {
        if (std::memcmp(squares, o.squares, sizeof squares) || std::memcmp(nodes, o.nodes, sizeof nodes)) return false;
        if (player != o.player || opponent != o.opponent || castle != o.castle || epsquare != o.epsquare ||
            fifty != o.fifty || hply != o.hply || ply != o.ply)
            return false;
        if (std::memcmp(pawn_count, o.pawn_count, sizeof pawn_count) ||
            std::memcmp(material, o.material, sizeof material) ||
            std::memcmp(man_count, o.man_count, sizeof man_count) || all_men != o.all_men)
            return false;
        if (all_bb != o.all_bb || std::memcmp(pieces_bb, o.pieces_bb, sizeof pieces_bb) ||
            std::memcmp(pawns_bb, o.pawns_bb, sizeof pawns_bb))
            return false;
        if (hash_key != o.hash_key || pawn_hash_key != o.pawn_hash_key || std::memcmp(pcsq, o.pcsq, sizeof pcsq))
            return false;
        for (int c = 1; c <= 12; c++)
            if (lists[c] != o.lists[c]) return false;
        return board == o.board && pstack == o.pstack;
    }
};

// Checks the links of every list and the invariants that tie the derived
// fields to the square array; returns a description of the first fault.
inline std::string check_invariants(const Searcher& s) {
    int seen[128] = {};
    for (int c = 1; c <= 12; c++) {
        const PieceNode* prev = nullptr;
        int n = 0;
        for (const PieceNode* p = s.plist[c]; p; p = p->next) {
            if (p->prev != prev) return "bad prev link in list " + std::to_string(c);
            if (!on_board(p->sq) || s.board[p->sq] != c) return "list " + std::to_string(c) + " names a wrong square";
            if (s.square_node[p->sq] != p) return "node not at its square";
            if (seen[p->sq]++) return "square listed twice";
            prev = p;
            n++;
        }
        if (n != s.man_count[c]) return "man_count differs from list length";
    }
    for (int sq = 0; sq < 128; sq++) {
        if (!on_board(sq)) continue;
        if (s.square_node[sq]->sq != sq) return "node sq differs from its index";
        if (s.board[sq] != EMPTY && !seen[sq]) return "man missing from its list";
    }
    if (s.opponent != 1 - s.player) return "opponent is not 1 - player";
    if (s.pstack != s.plystack + s.ply) return "pstack is not plystack + ply";
    return "";
}

// Derived fields computed from scratch, as init_board does: the keys, sums,
// sets and counters must match the incremental ones (list order aside).
inline std::string compare_with_rebuild(const Searcher& s) {
    static Searcher* const fresh = new Searcher;  // one scratch Searcher for all calls
    for (int sq = 0; sq < 128; sq++)
        if (on_board(sq)) fresh->board[sq] = s.board[sq];
    fresh->player = s.player;
    fresh->opponent = s.opponent;
    fresh->castle = s.castle;
    fresh->epsquare = s.epsquare;
    fresh->fifty = s.fifty;
    fresh->hply = s.hply > 2 ? s.hply : 2;
    fresh->init_board();
    if (fresh->hash_key != s.hash_key) return "hash_key";
    if (fresh->pawn_hash_key != s.pawn_hash_key) return "pawn_hash_key";
    for (int c = 0; c < 2; c++) {
        if (fresh->pcsq_sum[c].mg != s.pcsq_sum[c].mg || fresh->pcsq_sum[c].eg != s.pcsq_sum[c].eg) return "pcsq_sum";
        if (fresh->pieces_bb[c] != s.pieces_bb[c] || fresh->pawns_bb[c] != s.pawns_bb[c]) return "colour sets";
        if (fresh->material[c] != s.material[c] || fresh->pawn_count[c] != s.pawn_count[c]) return "counters";
    }
    if (fresh->all_bb != s.all_bb) return "all_bb";
    if (fresh->all_men != s.all_men) return "all_men";
    for (int c = 0; c < 15; c++)
        if (fresh->man_count[c] != s.man_count[c]) return "man_count";
    return "";
}

// Positions chosen for castling, en passant, promotions, pins and checks.
inline const std::vector<std::string>& base_positions() {
    static const std::vector<std::string> fens = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
        "rnbqkbnr/ppp1pppp/8/1B1p4/4P3/8/PPPP1PPP/RNBQK1NR b KQkq - 1 2",
        "4k3/8/8/8/8/3n4/8/4K2r w - - 0 1",
        "8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1",
        "5b1k/8/8/2KpP2r/8/8/8/8 w - d6 0 1",
        "B3R3/8/8/3pP3/4k3/8/8/7K w - d6 0 1",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
        "8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1",
        "r3k2r/8/3Q4/8/8/5q2/8/R3K2R b KQkq - 0 1",
        "4k3/8/8/K2pP2q/8/8/8/8 w - d6 0 1",
        "8/8/8/8/k2Pp2Q/8/8/3K4 b - d3 0 1",
        "3k4/3p4/8/K1P4r/8/8/8/8 b - - 0 1",
        "r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5Q2/PPPP1PPP/RNB1K1NR w KQkq - 2 3",
        "2r1k2r/1P4P1/8/8/8/8/1p4p1/R3K1R1 w Qk - 0 1",
    };
    return fens;
}

// The base positions and positions reached from them by random legal
// moves (fixed seed), for tests that run over many positions.
inline std::vector<std::string> varied_positions(int walks_per_base = 3, int walk_length = 30) {
    std::vector<std::string> out;
    std::mt19937 rng(20240611);
    auto s = std::make_unique<Searcher>();
    for (const std::string& fen : base_positions()) {
        out.push_back(fen);
        for (int w = 0; w < walks_per_base; w++) {
            s->set_board(fen.c_str());
            for (int i = 0; i < walk_length; i++) {
                std::vector<Move> moves = legal_moves(*s);
                if (moves.empty()) break;
                s->make_move(moves[rng() % moves.size()]);
                out.push_back(fen_of(*s));
            }
        }
    }
    return out;
}

// Fills the piece-square table with arbitrary values for the life of the
// object, so that the incremental sums are tested with non-zero values.
class ScopedPieceSquareValues {
public:
    ScopedPieceSquareValues() {
        std::memcpy(saved_, PieceSquareTable, sizeof saved_);
        std::mt19937 rng(7);
        for (auto& row : PieceSquareTable)
            for (auto& v : row) v = int32_t(rng() % 2001) - 1000;
    }
    ~ScopedPieceSquareValues() { std::memcpy(PieceSquareTable, saved_, sizeof saved_); }

private:
    int32_t saved_[14][128];
};

}  // namespace board_test
