// Making and taking back moves. Every derived field of the Board changes
// incrementally here; unmake_move restores keys, sums and sets by copying
// them back from the history record, and puts every piece-list node back
// at its former place.
#include "board/board.h"
#include "eval/eval.h"

namespace {

inline HashKey key(int code, int sq) { return piece_key[code][sq64(sq)]; }

inline void add_pcsq(ScorePair& sum, int code, int sq) {
    sum.mg = int16_t(sum.mg + PieceSquareTable[code][sq]);
    sum.eg = int16_t(sum.eg + PieceSquareTable[code][sq + 8]);
}

inline void sub_pcsq(ScorePair& sum, int code, int sq) {
    sum.mg = int16_t(sum.mg - PieceSquareTable[code][sq]);
    sum.eg = int16_t(sum.eg - PieceSquareTable[code][sq + 8]);
}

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
    t[4] = 15 & ~3;
    t[0] = 15 & ~2;
    t[7] = 15 & ~1;
    t[116] = 15 & ~12;
    t[112] = 15 & ~8;
    t[119] = 15 & ~4;
    return t;
}();

}  // namespace

void Searcher::make_move(Move m) {
    HistoryRecord& r = hstack[hply];
    r.move = m;
    r.castle = castle;
    r.epsquare = epsquare;
    r.fifty = fifty;
    r.pcsq_sum[0] = pcsq_sum[0];
    r.pcsq_sum[1] = pcsq_sum[1];
    r.hash_key = hash_key;
    r.pawn_hash_key = pawn_hash_key;
    r.pieces_bb[0] = pieces_bb[0];
    r.pieces_bb[1] = pieces_bb[1];
    r.pawns_bb[0] = pawns_bb[0];
    r.pawns_bb[1] = pawns_bb[1];
    r.checks = gives_check(m, r.checker);

    const int from = move_from(m), to = move_to(m);
    const int piece = move_piece(m), captured = move_captured(m), promotion = move_promotion(m);
    const int me = player, them = opponent;

    if (captured) {
        const int csq = (m & FLAG_EP) ? to - pawn_dir[me] : to;
        PieceNode* n = square_node[csq];
        r.captured_prev = n->prev;
        unlink(plist[captured], n);
        board[csq] = EMPTY;
        hash_key ^= key(captured, csq);
        if (piece_type[captured] == PAWN) {
            pawn_hash_key ^= key(captured, csq);
            pawns_bb[them] ^= square_bit[csq];
            pawn_count[them]--;
        } else {
            pieces_bb[them] ^= square_bit[csq];
            material[them] -= unit_value[captured];
        }
        sub_pcsq(pcsq_sum[them], captured, csq);
        man_count[captured]--;
        all_men--;
    }

    if (promotion) {
        const int pawn = 6 * me + PAWN;
        board[to] = promotion;
        board[from] = EMPTY;
        link_at_head(plist[promotion], square_node[to]);
        PieceNode* f = square_node[from];
        r.promoted_prev = f->prev;
        unlink(plist[pawn], f);
        pawns_bb[me] ^= square_bit[from];
        pieces_bb[me] ^= square_bit[to];
        hash_key ^= key(pawn, from) ^ key(promotion, to);
        pawn_hash_key ^= key(pawn, from);
        pawn_count[me]--;
        material[me] += unit_value[promotion];
        add_pcsq(pcsq_sum[me], promotion, to);
        sub_pcsq(pcsq_sum[me], pawn, from);
        man_count[pawn]--;
        man_count[promotion]++;
    } else {
        board[to] = piece;
        board[from] = EMPTY;
        PieceNode* n = square_node[from];
        square_node[from] = square_node[to];
        square_node[to] = n;
        square_node[from]->sq = from;
        n->sq = to;
        const HashKey k = key(piece, to) ^ key(piece, from);
        hash_key ^= k;
        const Bitboard bits = square_bit[from] | square_bit[to];
        if (piece_type[piece] == PAWN) {
            pawns_bb[me] ^= bits;
            pawn_hash_key ^= k;
        } else {
            pieces_bb[me] ^= bits;
        }
        move_pcsq(pcsq_sum[me], piece, from, to);

        if (m & FLAG_CASTLE) {
            const int rook = 6 * me + ROOK;
            const int rf = to > from ? to + 1 : to - 2;
            const int rt = to > from ? to - 1 : to + 1;
            board[rt] = rook;
            board[rf] = EMPTY;
            PieceNode* rn = square_node[rf];
            square_node[rf] = square_node[rt];
            square_node[rt] = rn;
            square_node[rf]->sq = rf;
            rn->sq = rt;
            pieces_bb[me] ^= square_bit[rf] | square_bit[rt];
            hash_key ^= key(rook, rt) ^ key(rook, rf);
            move_pcsq(pcsq_sum[me], rook, rf, rt);
        }
    }

    all_bb = pieces_bb[0] | pieces_bb[1] | pawns_bb[0] | pawns_bb[1];

    if (epsquare) hash_key ^= ep_key[epsquare & 7];
    epsquare = 0;
    fifty++;
    if (piece_type[piece] == PAWN) {
        fifty = 0;
        if (to - from == 2 * pawn_dir[me]) {
            epsquare = (from + to) / 2;
            hash_key ^= ep_key[epsquare & 7];
        }
    } else if (captured) {
        fifty = 0;
    }

    if (castle) {
        const int old = castle;
        castle &= castle_keep[from] & castle_keep[to];
        if (castle != old) hash_key ^= castle_key[old] ^ castle_key[castle];
    }

    player = them;
    opponent = me;
    hply++;
}

void Searcher::unmake_move() {
    hply--;
    player ^= 1;
    opponent ^= 1;
    const HistoryRecord& r = hstack[hply];
    const Move m = r.move;
    const int me = player, them = opponent;

    epsquare = r.epsquare;
    castle = r.castle;
    fifty = r.fifty;
    pcsq_sum[0] = r.pcsq_sum[0];
    pcsq_sum[1] = r.pcsq_sum[1];
    pieces_bb[0] = r.pieces_bb[0];
    pieces_bb[1] = r.pieces_bb[1];
    pawns_bb[0] = r.pawns_bb[0];
    pawns_bb[1] = r.pawns_bb[1];
    hash_key = r.hash_key;
    pawn_hash_key = r.pawn_hash_key;
    all_bb = pieces_bb[0] | pieces_bb[1] | pawns_bb[0] | pawns_bb[1];

    const int from = move_from(m), to = move_to(m);
    const int piece = move_piece(m), captured = move_captured(m), promotion = move_promotion(m);

    if (promotion) {
        const int pawn = 6 * me + PAWN;
        board[from] = pawn;
        board[to] = EMPTY;
        relink(plist[pawn], square_node[from], r.promoted_prev);
        unlink(plist[promotion], square_node[to]);
        pawn_count[me]++;
        material[me] -= unit_value[promotion];
        man_count[pawn]++;
        man_count[promotion]--;
    } else {
        if (m & FLAG_CASTLE) {
            const int rook = 6 * me + ROOK;
            const int rf = to > from ? to + 1 : to - 2;
            const int rt = to > from ? to - 1 : to + 1;
            board[rf] = rook;
            board[rt] = EMPTY;
            PieceNode* rn = square_node[rt];
            square_node[rt] = square_node[rf];
            square_node[rf] = rn;
            square_node[rt]->sq = rt;
            rn->sq = rf;
        }
        board[from] = piece;
        board[to] = EMPTY;
        PieceNode* n = square_node[to];
        square_node[to] = square_node[from];
        square_node[from] = n;
        square_node[to]->sq = to;
        n->sq = from;
    }

    if (captured) {
        const int csq = (m & FLAG_EP) ? to - pawn_dir[me] : to;
        board[csq] = captured;
        relink(plist[captured], square_node[csq], r.captured_prev);
        if (piece_type[captured] == PAWN)
            pawn_count[them]++;
        else
            material[them] += unit_value[captured];
        man_count[captured]++;
        all_men++;
    }
}

void Searcher::make_null() {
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

void Searcher::unmake_null() {
    hply--;
    player ^= 1;
    opponent ^= 1;
    const HistoryRecord& r = hstack[hply];
    epsquare = r.epsquare;
    fifty = r.fifty;
    hash_key = r.hash_key;
}
