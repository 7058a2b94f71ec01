// Making and taking back moves. Every derived field of the Board changes
// incrementally here; unmake_move restores keys, sums and sets by copying
// them back from the history record, and puts every piece-list node back
// at its former place.
#include "board/board.h"
#include "board/lines.h"

namespace {

// Plays moves on a Position and takes them back through a stack of records, hstack, indexed by
// hply. Making a move first saves the old state and the check status in the record, then updates
// board, sets, keys, sums and piece lists, and raises hply; unmaking lowers hply and reads the
// same record, so moves must be undone in reverse order. Each square owns a node even when empty:
// a moving man swaps nodes with its target, which leaves its place in the piece list alone. Plain
// moves are handled inline, captures, promotions and castling in separate functions.
inline HashKey key(int code, int sq) { return board_lines::piece_key88[code][sq]; }

// The table keeps the middlegame value at sq and the endgame value at sq + 8, in the half of each
// 16-wide row that holds no squares: e4 uses 52 and 60.
inline void add_pcsq(ScorePair& sum, int code, int sq) {
    sum.mg = int16_t(sum.mg + PieceSquareTable[code][sq]);
    sum.eg = int16_t(sum.eg + PieceSquareTable[code][sq + 8]);
}

inline void sub_pcsq(ScorePair& sum, int code, int sq) {
    sum.mg = int16_t(sum.mg - PieceSquareTable[code][sq]);
    sum.eg = int16_t(sum.eg - PieceSquareTable[code][sq + 8]);
}

// Works out the net change in one step; the list and the count of the man are not involved.
inline void move_pcsq(ScorePair& sum, int code, int from, int to) {
    sum.mg = int16_t(sum.mg + PieceSquareTable[code][to] - PieceSquareTable[code][from]);
    sum.eg = int16_t(sum.eg + PieceSquareTable[code][to + 8] - PieceSquareTable[code][from + 8]);
}

// The node's own links are left as they were.
inline void unlink(PieceNode*& head, PieceNode* n) {
    if (n->next) n->next->prev = n->prev;
    if (n->prev)
        n->prev->next = n->next;
    else
        head = n->next;
}

// Back after `prev`, or at the head when it had no predecessor.
inline void relink(PieceNode*& head, PieceNode* n, PieceNode* prev) {
    // The stored predecessor is usable because undoing in reverse order has already put the list
    // back to what it was just after the removal.
    n->prev = prev;
    if (prev) {
        n->next = prev->next;
        prev->next = n;
    } else {
        n->next = head;
        head = n;
    }
    if (n->next) n->next->prev = n;
}

// The front needs no stored position: taking the promotion back simply unlinks the node.
inline void link_at_head(PieceNode*& head, PieceNode* n) {
    n->prev = nullptr;
    n->next = head;
    if (head) head->prev = n;
    head = n;
}

// Castling-rights bits kept when a move touches a square: the king's home
// clears both of its side's rights, a rook's home the one of that rook.
constexpr std::array<uint8_t, 128> castle_keep = [] {
    std::array<uint8_t, 128> t{};
    for (auto& v : t) v = 15;
    // Bits are K 1, Q 2, k 4, q 8. A rook going from h1 to capture on h8 keeps 15 & 14 & 11 = 10,
    // so both king-side rights go in one step.
    t[4] = 15 & ~3;
    t[0] = 15 & ~2;
    t[7] = 15 & ~1;
    t[116] = 15 & ~12;
    t[112] = 15 & ~8;
    t[119] = 15 & ~4;
    return t;
}();

}  // namespace

namespace {

template <int C>
void make_special_move(Position& s, Move m, HistoryRecord& r);
template <int C>
void unmake_special_move(Position& s, const HistoryRecord& r);

// The side to move is a template argument so that pawn codes, directions
// and home squares fold into constants.
template <int C>
inline void make_move_for(Position& s, Move m) {
    constexpr int them = C ^ 1;
    constexpr int dir = C == WHITE ? 16 : -16;
    constexpr int pawn = 6 * C + PAWN;

    // Filled before anything changes. all_bb is not saved, as it can be rebuilt from the four
    // sets, and neither are the counts and material, which unmake_special_move reverses by
    // arithmetic.
    HistoryRecord& r = s.hstack[s.hply];
    r.move = m;
    r.castle = s.castle;
    r.epsquare = s.epsquare;
    r.fifty = s.fifty;
    r.pcsq_sum[0] = s.pcsq_sum[0];
    r.pcsq_sum[1] = s.pcsq_sum[1];
    r.hash_key = s.hash_key;
    r.pawn_hash_key = s.pawn_hash_key;
    r.pieces_bb[0] = s.pieces_bb[0];
    r.pieces_bb[1] = s.pieces_bb[1];
    r.pawns_bb[0] = s.pawns_bb[0];
    r.pawns_bb[1] = s.pawns_bb[1];
    // Has to run on the position before the move: the line tests expect the mover still on `from`
    // in board and all_bb.
    r.checks = board_lines::check_status_for<C>(s, m, r.checker);

    int* const board = s.board;
    const int from = move_from(m), to = move_to(m);
    const int piece = move_piece(m);
    HashKey hash = s.hash_key;

    // unmake_move_for applies the same mask, so both directions take the same path for a given
    // move; change the two together.
    if ((m & 0x3FF00000u) == 0) {
        // A plain move: no capture, promotion or castling.
        board[to] = piece;
        board[from] = EMPTY;
        // The empty target's node goes back to `from` as the spare, so square_node stays filled
        // for both squares.
        PieceNode* n = s.square_node[from];
        PieceNode* spare = s.square_node[to];
        s.square_node[from] = spare;
        s.square_node[to] = n;
        spare->sq = from;
        n->sq = to;
        const HashKey k = key(piece, to) ^ key(piece, from);
        hash ^= k;
        const Bitboard bits = square_bit[from] | square_bit[to];
        // Toggling works because `to` is empty here; on a capture it would clear an occupied
        // square, which is why make_special_move rebuilds all_bb.
        s.all_bb ^= bits;
        move_pcsq(s.pcsq_sum[C], piece, from, to);
        // The old en passant key goes out before a new one can come in; it depends on the file
        // alone.
        if (s.epsquare) hash ^= ep_key[s.epsquare & 7];
        s.epsquare = 0;
        if (piece == pawn) {
            s.pawns_bb[C] ^= bits;
            s.pawn_hash_key ^= k;
            s.fifty = 0;
            if (to - from == 2 * dir) {
                // The square passed over: e2 (20) to e4 (52) gives 36, e3. It is set after every
                // double step, whether or not an enemy pawn stands ready to capture.
                s.epsquare = (from + to) / 2;
                hash ^= ep_key[s.epsquare & 7];
            }
        } else {
            s.pieces_bb[C] ^= bits;
            s.fifty++;
        }
        if (const int old = s.castle) {
            // Both ends count: `from` for a king or rook that leaves home, `to` for a rook
            // captured there.
            const int now = old & castle_keep[from] & castle_keep[to];
            if (now != old) {
                hash ^= castle_key[old] ^ castle_key[now];
                s.castle = now;
            }
        }
        s.hash_key = hash;
        s.player = them;
        s.opponent = C;
        s.hply++;
        return;
    }
    make_special_move<C>(s, m, r);
}

// Captures, promotions and castling, out of line so that plain moves need
// few registers.
template <int C>
__attribute__((noinline)) void make_special_move(Position& s, Move m, HistoryRecord& r) {
    constexpr int them = C ^ 1;
    constexpr int dir = C == WHITE ? 16 : -16;
    constexpr int pawn = 6 * C + PAWN;
    int* const board = s.board;
    const int from = move_from(m), to = move_to(m);
    const int piece = move_piece(m), captured = move_captured(m), promotion = move_promotion(m);
    HashKey hash = s.hash_key;
    // Counts as a quiet move until a capture, promotion or pawn move below resets it to 0.
    int fifty = s.fifty + 1;

    if (captured) {
        // En passant takes the pawn behind the target: White d5 (67) to e6 (84) removes the man on
        // 84 - 16 = 68, e5.
        const int csq = (m & FLAG_EP) ? to - dir : to;
        PieceNode* n = s.square_node[csq];
        // Saved before unlink so that unmaking can restore the exact list order. The node itself
        // stays on csq as that square's spare.
        r.captured_prev = n->prev;
        unlink(s.plist[captured], n);
        board[csq] = EMPTY;
        const HashKey k = key(captured, csq);
        hash ^= k;
        // Pawns are tracked by pawn_count and the pawn key, other men by material;
        // unmake_special_move makes the same split.
        if (captured == 6 * them + PAWN) {
            s.pawn_hash_key ^= k;
            s.pawns_bb[them] ^= square_bit[csq];
            s.pawn_count[them]--;
        } else {
            s.pieces_bb[them] ^= square_bit[csq];
            s.material[them] -= unit_value[captured];
        }
        sub_pcsq(s.pcsq_sum[them], captured, csq);
        s.man_count[captured]--;
        s.all_men--;
        fifty = 0;
    }

    if (promotion) {
        board[to] = promotion;
        board[from] = EMPTY;
        // No node swap here: the node on `to` becomes the promoted man and the pawn's node stays
        // on `from` as a spare. If a man was captured on `to`, its node must already be out of its
        // own list, so the capture comes first.
        link_at_head(s.plist[promotion], s.square_node[to]);
        PieceNode* f = s.square_node[from];
        r.promoted_prev = f->prev;
        unlink(s.plist[pawn], f);
        s.pawns_bb[C] ^= square_bit[from];
        s.pieces_bb[C] ^= square_bit[to];
        const HashKey k = key(pawn, from);
        hash ^= k ^ key(promotion, to);
        // The pawn key only loses the pawn, since the promoted man has no part in it.
        s.pawn_hash_key ^= k;
        s.pawn_count[C]--;
        s.material[C] += unit_value[promotion];
        add_pcsq(s.pcsq_sum[C], promotion, to);
        sub_pcsq(s.pcsq_sum[C], pawn, from);
        s.man_count[pawn]--;
        s.man_count[promotion]++;
        fifty = 0;
    } else {
        board[to] = piece;
        board[from] = EMPTY;
        PieceNode* n = s.square_node[from];
        PieceNode* spare = s.square_node[to];
        s.square_node[from] = spare;
        s.square_node[to] = n;
        spare->sq = from;
        n->sq = to;
        const HashKey k = key(piece, to) ^ key(piece, from);
        hash ^= k;
        const Bitboard bits = square_bit[from] | square_bit[to];
        move_pcsq(s.pcsq_sum[C], piece, from, to);
        if (piece == pawn) {
            s.pawns_bb[C] ^= bits;
            s.pawn_hash_key ^= k;
            fifty = 0;
        } else {
            s.pieces_bb[C] ^= bits;
            if (m & FLAG_CASTLE) {
                constexpr int rook = 6 * C + ROOK;
                // The king's direction tells the side: to g1 (6) the rook goes 7 to 5, to c1 (2)
                // it goes 0 to 3.
                const int rf = to > from ? to + 1 : to - 2;
                const int rt = to > from ? to - 1 : to + 1;
                board[rt] = rook;
                board[rf] = EMPTY;
                PieceNode* rn = s.square_node[rf];
                PieceNode* rs = s.square_node[rt];
                s.square_node[rf] = rs;
                s.square_node[rt] = rn;
                rs->sq = rf;
                rn->sq = rt;
                s.pieces_bb[C] ^= square_bit[rf] | square_bit[rt];
                hash ^= key(rook, rt) ^ key(rook, rf);
                move_pcsq(s.pcsq_sum[C], rook, rf, rt);
            }
        }
    }

    // Rebuilt from the four sets, which covers captures, en passant and castling alike.
    s.all_bb = s.pieces_bb[0] | s.pieces_bb[1] | s.pawns_bb[0] | s.pawns_bb[1];

    if (s.epsquare) hash ^= ep_key[s.epsquare & 7];
    s.epsquare = 0;
    if (piece == pawn && to - from == 2 * dir) {
        s.epsquare = (from + to) / 2;
        hash ^= ep_key[s.epsquare & 7];
    }
    s.fifty = fifty;

    if (const int old = s.castle) {
        const int now = old & castle_keep[from] & castle_keep[to];
        if (now != old) {
            hash ^= castle_key[old] ^ castle_key[now];
            s.castle = now;
        }
    }
    s.hash_key = hash;

    s.player = them;
    s.opponent = C;
    s.hply++;
}

template <int C>
inline void unmake_move_for(Position& s) {
    constexpr int them = C ^ 1;

    // C is the side that made the move, so it becomes the side to move again.
    const int hply = --s.hply;
    s.player = C;
    s.opponent = them;
    const HistoryRecord& r = s.hstack[hply];
    const Move m = r.move;

    s.epsquare = r.epsquare;
    s.castle = r.castle;
    s.fifty = r.fifty;
    s.pcsq_sum[0] = r.pcsq_sum[0];
    s.pcsq_sum[1] = r.pcsq_sum[1];
    s.pieces_bb[0] = r.pieces_bb[0];
    s.pieces_bb[1] = r.pieces_bb[1];
    s.pawns_bb[0] = r.pawns_bb[0];
    s.pawns_bb[1] = r.pawns_bb[1];
    s.hash_key = r.hash_key;
    s.pawn_hash_key = r.pawn_hash_key;
    s.all_bb = r.pieces_bb[0] | r.pieces_bb[1] | r.pawns_bb[0] | r.pawns_bb[1];

    int* const board = s.board;
    const int from = move_from(m), to = move_to(m);
    const int piece = move_piece(m);
    if ((m & 0x3FF00000u) == 0) {
        board[from] = piece;
        board[to] = EMPTY;
        // Swaps the nodes back; links were not touched by the plain move, so the list order is
        // already right.
        PieceNode* n = s.square_node[to];
        PieceNode* spare = s.square_node[from];
        s.square_node[to] = spare;
        s.square_node[from] = n;
        spare->sq = to;
        n->sq = from;
        return;
    }
    unmake_special_move<C>(s, r);
}

template <int C>
__attribute__((noinline)) void unmake_special_move(Position& s, const HistoryRecord& r) {
    constexpr int them = C ^ 1;
    constexpr int dir = C == WHITE ? 16 : -16;
    constexpr int pawn = 6 * C + PAWN;
    const Move m = r.move;
    int* const board = s.board;
    const int from = move_from(m), to = move_to(m);
    const int piece = move_piece(m), captured = move_captured(m), promotion = move_promotion(m);

    if (promotion) {
        board[from] = pawn;
        board[to] = EMPTY;
        // The pawn's node never left `from`, so it only needs its old place in the list.
        relink(s.plist[pawn], s.square_node[from], r.promoted_prev);
        unlink(s.plist[promotion], s.square_node[to]);
        s.pawn_count[C]++;
        s.material[C] -= unit_value[promotion];
        s.man_count[pawn]++;
        s.man_count[promotion]--;
    } else {
        if (m & FLAG_CASTLE) {
            constexpr int rook = 6 * C + ROOK;
            const int rf = to > from ? to + 1 : to - 2;
            const int rt = to > from ? to - 1 : to + 1;
            board[rf] = rook;
            board[rt] = EMPTY;
            PieceNode* rn = s.square_node[rt];
            PieceNode* rs = s.square_node[rf];
            s.square_node[rt] = rs;
            s.square_node[rf] = rn;
            rs->sq = rt;
            rn->sq = rf;
        }
        // For a capture, this swap also brings the captured man's node back to `to`, where the
        // code below expects it.
        board[from] = piece;
        board[to] = EMPTY;
        PieceNode* n = s.square_node[to];
        PieceNode* spare = s.square_node[from];
        s.square_node[to] = spare;
        s.square_node[from] = n;
        spare->sq = to;
        n->sq = from;
    }

    // Comes last because the steps above have just emptied `to`, and because a capturing promotion
    // must release the node on `to` before it rejoins the captured man's list.
    if (captured) {
        const int csq = (m & FLAG_EP) ? to - dir : to;
        board[csq] = captured;
        relink(s.plist[captured], s.square_node[csq], r.captured_prev);
        if (captured == 6 * them + PAWN)
            s.pawn_count[them]++;
        else
            s.material[them] += unit_value[captured];
        s.man_count[captured]++;
        s.all_men++;
    }
}

}  // namespace

// The move must belong to the side to move and carry its piece, captured man and flags, as these
// are taken from the move and not read from the board.
void Position::make_move(Move m) {
    if (player == WHITE)
        make_move_for<WHITE>(*this, m);
    else
        make_move_for<BLACK>(*this, m);
}

void Position::unmake_move() {
    // The side that made the move is the one not to move now.
    if (player == BLACK)
        unmake_move_for<WHITE>(*this);
    else
        unmake_move_for<BLACK>(*this);
}

// No man moves, so only the en passant square, fifty count, key and side need care. The record's
// castle, sums and sets are not written and must not be read for a null move.
void Position::make_null() {
    HistoryRecord& r = hstack[hply];
    r.move = 0;
    r.checks = 0;
    r.checker = 0;
    r.epsquare = epsquare;
    r.fifty = fifty;
    r.hash_key = hash_key;
    if (epsquare) hash_key ^= ep_key[epsquare & 7];
    epsquare = 0;
    fifty++;
    player ^= 1;
    opponent ^= 1;
    hply++;
}

// Pairs with make_null only: unmake_move would copy back record fields that a null move does not
// fill.
void Position::unmake_null() {
    hply--;
    player ^= 1;
    opponent ^= 1;
    const HistoryRecord& r = hstack[hply];
    epsquare = r.epsquare;
    fifty = r.fifty;
    hash_key = r.hash_key;
}
