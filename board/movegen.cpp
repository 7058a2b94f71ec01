// Move generators. Captures come from the bitboards, quiet moves from walks
// over the square array, which the border of 13s stops at the edge. The
// order of the moves written is fixed: the move ordering and so the search
// depend on it.
#include <cstdlib>

#include "board/board.h"

namespace {

// Board squares are 16 * rank + file with both counted from 0, so a step is 16 times the ranks
// moved plus the files moved: 18 is one rank up and two files right, 33 two ranks up and one file
// right. Reordering an entry changes the order of the generated moves.
constexpr int knight_steps[8] = {18, -18, 33, -33, 14, -14, -31, 31};
constexpr int bishop_rays[4] = {17, -17, 15, -15};
constexpr int rook_rays[4] = {16, -16, 1, -1};
constexpr int king_steps[8] = {17, -17, 15, -15, 16, -16, 1, -1};  // also the queen's rays

// Bitboards number squares with 8 to a rank, a1 being bit 0, so e4 is bit 28 here but index 52 on
// the board array. sq64 converts to this numbering, while lowest_square hands back a board index.
constexpr Bitboard FILE_A = 0x0101010101010101ULL;
constexpr Bitboard FILE_H = FILE_A << 7;
constexpr Bitboard RANK_2 = 0x000000000000FF00ULL;
constexpr Bitboard RANK_7 = 0x00FF000000000000ULL;

// Packs from into bits 0-7, to into 8-15, piece into 16-19, captured into 20-23 and promotion into
// 24-27, with flags or-ed on top. A move from e2 (20) to e4 (52) has 0x3414 in its low 16 bits.
inline Move word(int from, int to, int piece, int captured = 0, int promotion = 0, Move flags = 0) {
    return Move(from) | Move(to) << 8 | Move(piece) << 16 | Move(captured) << 20 | Move(promotion) << 24 | flags;
}

// The four promotions in the order queen, knight, rook, bishop.
inline Move* promotions(Move* mv, int from, int to, int base, int captured) {
    *mv++ = word(from, to, base + PAWN, captured, base + QUEEN);
    *mv++ = word(from, to, base + PAWN, captured, base + KNIGHT);
    *mv++ = word(from, to, base + PAWN, captured, base + ROOK);
    *mv++ = word(from, to, base + PAWN, captured, base + BISHOP);
    return mv;
}

// Walks the target squares rather than the pawns. The caller shifts all pawns in one capture
// direction, and back is the board offset from a target to the pawn it came from. A pawn with two
// captures therefore appears once in each of two calls.
template <int C>
Move* pawn_captures(const int* board, Bitboard targets, int back, Move* mv) {
    constexpr int base = 6 * C;
    constexpr int last_rank = C == WHITE ? 7 : 0;
    while (targets) {
        const int t = lowest_square(targets);
        // Clears the lowest set bit, so targets come out in ascending square order and the loop
        // ends when none is left.
        targets &= targets - 1;
        if (rank_of(t) == last_rank)
            mv = promotions(mv, t + back, t, base, board[t]);
        else
            *mv++ = word(t + back, t, base + PAWN, board[t]);
    }
    return mv;
}

inline Move* piece_captures(const int* board, int from, int piece, Bitboard targets, Move* mv) {
    while (targets) {
        const int t = lowest_square(targets);
        targets &= targets - 1;
        *mv++ = word(from, t, piece, board[t]);
    }
    return mv;
}

// Writes pawn captures, pushes that promote to a queen, en passant, then knights, bishops, rooks,
// queens and the king. The moves are pseudo-legal: nothing here tests whether the mover's own king
// is left attacked.
template <int C>
Move* gen_captures_for(const Board& b, Move* mv) {
    constexpr int opp = C ^ 1;
    constexpr int base = 6 * C;
    const int* board = b.board;
    const Bitboard enemy = b.pieces_bb[opp] | b.pawns_bb[opp];
    const Bitboard occupied = b.all_bb;
    const Bitboard pawns = b.pawns_bb[C];

    if (C == WHITE) {
        // A shift by 7 goes one rank up and one file left. Pawns on the a-file are removed first
        // because they would wrap round: a2 is bit 8, and bit 15 is h2. In board numbering the way
        // back is -15, as from d5 (67) to e4 (52).
        mv = pawn_captures<C>(board, ((pawns & ~FILE_A) << 7) & enemy, -15, mv);
        mv = pawn_captures<C>(board, ((pawns & ~FILE_H) << 9) & enemy, -17, mv);
        // Only the queen promotion is written here. The knight, rook and bishop promotions by a
        // push come from gen_noncaptures_for, so the two generators must be changed together or a
        // promotion is lost or doubled.
        for (Bitboard t = ((pawns & RANK_7) << 8) & ~occupied; t; t &= t - 1) {
            const int to = lowest_square(t);
            *mv++ = word(to - 16, to, WPAWN, 0, WQUEEN);
        }
    } else {
        // For Black the wrapped bits are masked after the shift: a pawn on h7 (bit 55) moved by 7
        // lands on a7 (bit 48), which ~FILE_A removes.
        mv = pawn_captures<C>(board, (pawns >> 7) & ~FILE_A & enemy, 15, mv);
        mv = pawn_captures<C>(board, (pawns >> 9) & ~FILE_H & enemy, 17, mv);
        for (Bitboard t = ((pawns & RANK_2) >> 8) & ~occupied; t; t &= t - 1) {
            const int to = lowest_square(t);
            *mv++ = word(to + 16, to, BPAWN, 0, BQUEEN);
        }
    }

    // Zero means no en passant square; it is also a1, where no such capture can land. The target
    // square itself is empty, so the captured pawn is named explicitly instead of read from the
    // board. With e on d6 (83) White's candidates stand on c5 (66) and e5 (68).
    if (const int e = b.epsquare) {
        constexpr int pawn = base + PAWN, their_pawn = 6 * opp + PAWN;
        constexpr int a = C == WHITE ? -17 : 17, c = C == WHITE ? -15 : 15;
        if (board[e + a] == pawn) *mv++ = word(e + a, e, pawn, their_pawn, 0, FLAG_EP);
        if (board[e + c] == pawn) *mv++ = word(e + c, e, pawn, their_pawn, 0, FLAG_EP);
    }

    for (const PieceNode* n = b.plist[base + KNIGHT]; n; n = n->next)
        mv = piece_captures(board, n->sq, base + KNIGHT, knight_attacks[sq64(n->sq)] & enemy, mv);
    for (const PieceNode* n = b.plist[base + BISHOP]; n; n = n->next)
        mv = piece_captures(board, n->sq, base + BISHOP, bishop_attacks(sq64(n->sq), occupied) & enemy, mv);
    for (const PieceNode* n = b.plist[base + ROOK]; n; n = n->next)
        mv = piece_captures(board, n->sq, base + ROOK, rook_attacks(sq64(n->sq), occupied) & enemy, mv);
    for (const PieceNode* n = b.plist[base + QUEEN]; n; n = n->next) {
        const int s = sq64(n->sq);
        mv = piece_captures(board, n->sq, base + QUEEN,
                            (bishop_attacks(s, occupied) | rook_attacks(s, occupied)) & enemy, mv);
    }
    // The king is read without a null test, so the side to move must have one on the board.
    const int k = b.plist[base + KING]->sq;
    return piece_captures(board, k, base + KING, king_attacks[sq64(k)] & enemy, mv);
}

// The border value differs from EMPTY, so the one comparison ends a ray at a piece and at the edge
// alike. No separate range check exists.
template <int N>
inline Move* slides(const int* board, int from, int piece, const int (&rays)[N], Move* mv) {
    for (int d : rays)
        for (int t = from + d; board[t] == EMPTY; t += d) *mv++ = word(from, t, piece);
    return mv;
}

// A knight on e1 (4) with step -33 reads index -29, so the border has to extend two ranks beyond
// the board for these reads to be valid.
template <int N>
inline Move* steps(const int* board, int from, int piece, const int (&offsets)[N], Move* mv) {
    for (int d : offsets)
        if (board[from + d] == EMPTY) *mv++ = word(from, from + d, piece);
    return mv;
}

// Writes castling first, then knights, bishops, rooks, queens, king steps and pawn pushes. Apart
// from castling, which tests the king's whole path, the moves are only pseudo-legal.
template <int C>
Move* gen_noncaptures_for(const Position& s, Move* mv) {
    constexpr int opp = C ^ 1;
    constexpr int base = 6 * C;
    constexpr int dir = C == WHITE ? 16 : -16;
    const int* board = s.board;

    constexpr int king_side = C == WHITE ? 1 : 4, queen_side = C == WHITE ? 2 : 8;
    if (s.castle & (king_side | queen_side)) {
        constexpr int e = C == WHITE ? 4 : 116;
        // The king may not start on, cross or land on an attacked square. On the queen's side the
        // square e - 3 must be empty for the rook but may be attacked. Neither king nor rook is
        // looked up, so the castle bits must be cleared once either has left its home square.
        if (!s.attacked(opp, e)) {
            if ((s.castle & king_side) && board[e + 1] == EMPTY && board[e + 2] == EMPTY &&
                !s.attacked(opp, e + 1) && !s.attacked(opp, e + 2))
                *mv++ = word(e, e + 2, base + KING, 0, 0, FLAG_CASTLE);
            if ((s.castle & queen_side) && board[e - 1] == EMPTY && board[e - 2] == EMPTY && board[e - 3] == EMPTY &&
                !s.attacked(opp, e - 1) && !s.attacked(opp, e - 2))
                *mv++ = word(e, e - 2, base + KING, 0, 0, FLAG_CASTLE);
        }
    }

    for (const PieceNode* n = s.plist[base + KNIGHT]; n; n = n->next)
        mv = steps(board, n->sq, base + KNIGHT, knight_steps, mv);
    for (const PieceNode* n = s.plist[base + BISHOP]; n; n = n->next)
        mv = slides(board, n->sq, base + BISHOP, bishop_rays, mv);
    for (const PieceNode* n = s.plist[base + ROOK]; n; n = n->next)
        mv = slides(board, n->sq, base + ROOK, rook_rays, mv);
    for (const PieceNode* n = s.plist[base + QUEEN]; n; n = n->next)
        mv = slides(board, n->sq, base + QUEEN, king_steps, mv);
    mv = steps(board, s.plist[base + KING]->sq, base + KING, king_steps, mv);

    constexpr int seventh = C == WHITE ? 6 : 1, second = C == WHITE ? 1 : 6;
    for (const PieceNode* n = s.plist[base + PAWN]; n; n = n->next) {
        const int p = n->sq;
        // A blocked first square rules out the double push as well, so the test further down only
        // needs to look at the second square.
        if (board[p + dir] != EMPTY) continue;
        // The queen is left out because gen_captures_for has already written that push.
        if (rank_of(p) == seventh) {
            *mv++ = word(p, p + dir, base + PAWN, 0, base + KNIGHT);
            *mv++ = word(p, p + dir, base + PAWN, 0, base + ROOK);
            *mv++ = word(p, p + dir, base + PAWN, 0, base + BISHOP);
        } else {
            *mv++ = word(p, p + dir, base + PAWN);
            if (rank_of(p) == second && board[p + 2 * dir] == EMPTY) *mv++ = word(p, p + 2 * dir, base + PAWN);
        }
    }
    return mv;
}

}  // namespace

Move* Position::gen_captures_into(Move* list) const {
    return player == WHITE ? gen_captures_for<WHITE>(*this, list) : gen_captures_for<BLACK>(*this, list);
}

Move* Position::gen_noncaptures_into(Move* list) const {
    return player == WHITE ? gen_noncaptures_for<WHITE>(*this, list) : gen_noncaptures_for<BLACK>(*this, list);
}

// The end pointer of the captures is the start of the quiet moves, which puts captures first and
// leaves no gap.
Move* Position::gen_all_into(Move* list) const { return gen_noncaptures_into(gen_captures_into(list)); }

// Answers a check given by the last move, so hply must be at least 1 and the record must describe
// that check. King moves are tested with attacked, other moves with pin_direction or is_illegal.
// It is not const because all_bb is changed for a while and then restored.
Move* Position::gen_evasions_into(Move* list) {
    Move* mv = list;
    const HistoryRecord& r = hstack[hply - 1];
    const int checks = r.checks;
    const int base = 6 * player;
    const int k = king_square(player);

    int checker[2], line[2] = {0, 0}, n_checkers = 0;
    // Bit 1 says the piece that just moved gives check from its target square, bit 2 that the
    // piece on r.checker does. Both bits together are a double check.
    if (checks & 1) checker[n_checkers++] = move_to(r.move);
    if (checks & 2) checker[n_checkers++] = r.checker;
    for (int i = 0; i < n_checkers; i++) {
        const int t = piece_type[board[checker[i]]];
        if (t == QUEEN || t == ROOK || t == BISHOP) line[i] = vector_table[k - checker[i]].step;
    }

    // King moves. The king is lifted from the occupancy while its targets
    // are tested, so that a slider's line through its square counts.
    const Bitboard occupied = all_bb;
    all_bb ^= square_bit[k];
    for (int s : king_steps) {
        // The step points from checker to king, so adding it to k gives the square behind the king
        // on the same line, still under attack. For a knight or pawn checker line stays 0 and
        // matches no king step.
        if (s == line[0] || s == line[1]) continue;
        const int t = k + s;
        const int c = board[t];
        if (c == OFF_BOARD || (c != EMPTY && piece_color[c] != opponent)) continue;
        if (attacked(opponent, t)) continue;
        *mv++ = word(k, t, base + KING, c);
    }
    // The code below reads all_bb again in reaches, so the king has to be back before then.
    all_bb = occupied;

    // In a double check no single block or capture answers both checkers, so the king moves are
    // the whole list.
    if (checks != 3 && n_checkers == 1) {
        const int c = checker[0];
        const int victim = board[c];
        const int dir = pawn_dir[player];
        const int pawn = base + PAWN;
        const int last_rank = player == WHITE ? 7 : 0;

        // Squares between the king and a distant slider, nearest to the king first.
        int blocks[8], n_blocks = 0;
        // With the king on e1 (4) and a rook on e8 (116) the step is -16, and the walk gives 20,
        // 36, 52, 68, 84 and 100. Six squares are the most that fit between two pieces.
        if (line[0] && !(vector_table[k - c].attack_mask & 1))
            for (int t = k - line[0]; t != c; t -= line[0]) blocks[n_blocks++] = t;

        // Pawn pushes onto the line.
        for (int i = 0; i < n_blocks; i++) {
            const int t = blocks[i];
            // The square behind t decides: a pawn there can push once, and an empty square may be
            // crossed by a double push from the pawn's starting rank.
            if (board[t - dir] == pawn) {
                if (pin_direction(t - dir, player)) continue;
                if (rank_of(t) == last_rank)
                    mv = promotions(mv, t - dir, t, base, 0);
                else
                    *mv++ = word(t - dir, t, pawn);
            } else if (board[t - dir] == EMPTY && rank_of(t) == (player == WHITE ? 3 : 4) &&
                       board[t - 2 * dir] == pawn && !pin_direction(t - 2 * dir, player)) {
                *mv++ = word(t - 2 * dir, t, pawn);
            }
        }

        // Pawn captures of the checker.
        const int left = player == WHITE ? -17 : 17, right = player == WHITE ? -15 : 15;
        for (int from : {c + left, c + right}) {
            if (board[from] != pawn || pin_direction(from, player)) continue;
            if (rank_of(c) == last_rank)
                mv = promotions(mv, from, c, base, victim);
            else
                *mv++ = word(from, c, pawn, victim);
        }

        // En passant, when it takes the checker or lands on the line. The
        // full legality test covers both pawns leaving their squares at once.
        if (const int e = epsquare) {
            // The pawn that just advanced two squares stands one step behind the en passant
            // square: with White to move and e on d6 (83) it is on d5 (67).
            bool useful = c == e - dir;
            for (int i = 0; i < n_blocks; i++) useful |= blocks[i] == e;
            if (useful)
                for (int from : {e + left, e + right}) {
                    if (board[from] != pawn) continue;
                    const Move m = word(from, e, pawn, 6 * opponent + PAWN, 0, FLAG_EP);
                    if (!is_illegal(m)) *mv++ = m;
                }
        }

        // Pieces: blocks first (nearest to the king first), then the capture.
        constexpr int kinds[4] = {KNIGHT, BISHOP, ROOK, QUEEN};
        for (int kind : kinds) {
            const int code = base + kind;
            const int mask = piece_mask[code];
            for (const PieceNode* n = plist[code]; n; n = n->next) {
                const int from = n->sq;
                // A pinned piece can never help here. Its pin line meets the checking line only at
                // the king, so blocking or capturing the checker would open the other line.
                if (pin_direction(from, player)) continue;
                auto reaches = [&](int to) {
                    // The table first tells whether this kind of piece could reach the square on
                    // an empty board; only then are the squares between looked up. A knight jumps,
                    // so it skips the second test.
                    if (!(vector_table[to - from].attack_mask & mask)) return false;
                    return kind == KNIGHT || !(between[sq64(from)][sq64(to)] & all_bb);
                };
                for (int i = 0; i < n_blocks; i++)
                    if (reaches(blocks[i])) *mv++ = word(from, blocks[i], code);
                if (reaches(c)) *mv++ = word(from, c, code, victim);
            }
        }
    }
    return mv;
}

// Writes quiet moves that attack the enemy king directly or uncover a line to it. Captures,
// promotions and castling are not included, and the mover's own king is not examined, so legality
// is left to the caller.
Move* Position::gen_checks_into(Move* list) const {
    Move* mv = list;
    const int base = 6 * player;
    const int pawn = base + PAWN;
    const int dir = pawn_dir[player];
    const int e = king_square(opponent);

    // 1. Pawn pushes onto the squares from which a pawn attacks the king.
    const int near = player == WHITE ? -15 : 15, far = player == WHITE ? -17 : 17;
    // For White and a king on e8 (116) these are f7 (101) and d7 (99). A pawn pushing there starts
    // two or three ranks from the king's and one file aside, on no common line, so part 2 cannot
    // write the same move again.
    for (int x : {e + near, e + far}) {
        if (board[x] != EMPTY) continue;
        if (board[x - dir] == pawn)
            *mv++ = word(x - dir, x, pawn);
        else if (board[x - dir] == EMPTY && rank_of(x - dir) == (player == WHITE ? 2 : 5) &&
                 board[x - 2 * dir] == pawn)
            *mv++ = word(x - 2 * dir, x, pawn);
    }

    // 2. Pawns uncovering a line to the king. A pawn on the king's file
    // stays on the line whichever way it faces, so it uncovers nothing.
    const int second = player == WHITE ? 1 : 6;
    for (const PieceNode* n = plist[pawn]; n; n = n->next) {
        const int p = n->sq;
        const int d = pin_direction(p, opponent);
        if (d == 0 || d == 16 || d == -16) continue;
        const int t = p + dir;
        // A push to the last rank is a promotion, and those belong to the other generators.
        if (board[t] != EMPTY || rank_of(t) == 0 || rank_of(t) == 7) continue;
        *mv++ = word(p, t, pawn);
        if (rank_of(p) == second && board[t + dir] == EMPTY) *mv++ = word(p, t + dir, pawn);
    }

    // 3. Knights.
    for (const PieceNode* n = plist[base + KNIGHT]; n; n = n->next) {
        const int from = n->sq;
        // No knight jump stays on a line it started on, so when the knight masks one, every empty
        // target gives check.
        const bool uncovers = pin_direction(from, opponent) != 0;
        for (int s : knight_steps) {
            const int t = from + s;
            if (board[t] != EMPTY) continue;
            if (uncovers || (vector_table[t - e].attack_mask & 16)) *mv++ = word(from, t, base + KNIGHT);
        }
    }

    // 4. Bishops, rooks, queens.
    auto slider = [&](int code, const int* rays, int n_rays) {
        const int mask = piece_mask[code];
        for (const PieceNode* n = plist[code]; n; n = n->next) {
            const int from = n->sq;
            // If the slider could move along the masked line, it would already be attacking the
            // king itself. Each of its moves therefore leaves the line and uncovers the check.
            const bool uncovers = pin_direction(from, opponent) != 0;
            for (int i = 0; i < n_rays; i++) {
                const int d = rays[i];
                for (int t = from + d; board[t] == EMPTY; t += d)
                    if (uncovers ||
                        ((vector_table[e - t].attack_mask & mask) && !(between[sq64(t)][sq64(e)] & all_bb)))
                        *mv++ = word(from, t, code);
            }
        }
    };
    slider(base + BISHOP, bishop_rays, 4);
    slider(base + ROOK, rook_rays, 4);
    slider(base + QUEEN, king_steps, 8);

    // 5. The king, only when it uncovers a line; never along that line.
    const int k = king_square(player);
    if (const int d = pin_direction(k, opponent)) {
        for (int s : king_steps) {
            // A step along d in either direction keeps the king on the line, still masking the
            // piece behind it.
            if (s == d || s == -d) continue;
            if (board[k + s] == EMPTY) *mv++ = word(k, k + s, base + KING);
        }
    }
    return mv;
}

// Filters the pseudo-legal list in place, so list needs room for all of those moves and not just
// the legal ones. Order is kept, and n never passes i, so no unread move is overwritten.
int Position::gen_legal_into(Move* list) {
    // The 0 returned here looks the same as a position without legal moves, so a caller near the
    // history limit must tell them apart itself.
    if (hply >= MAX_HISTORY - 1) return 0;  // no record left to try a move
    const int count = int(gen_all_into(list) - list);
    int n = 0;
    for (int i = 0; i < count; i++) {
        Move m = list[i];
        make_move(m);
        // make_move has swapped the sides: opponent is now the one who moved, and the test asks
        // whether its king can be taken.
        bool legal = !attacked(player, king_square(opponent));
        unmake_move();
        if (legal) list[n++] = m;
    }
    return n;
}
