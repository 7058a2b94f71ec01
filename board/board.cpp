// The position: construction, rebuilding the derived fields from the square
// array, copying between positions, mirroring, and the debugging views of
// the board, of a move word and of the game history.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "console/console.h"

int32_t PieceSquareTable[14][128];
int last_book_ply = 0;
bool fresh_position = false;
char last_fen[256];

namespace {

bool tables_built = false;

void link_at_head(PieceNode*& head, PieceNode* n) {
    n->prev = nullptr;
    n->next = head;
    if (head) head->prev = n;
    head = n;
}

}  // namespace

Position::Position() {
    // Tables first: the constructor of the main Searcher runs before main(),
    // and nothing may look at a position without them.
    if (!tables_built) {
        init_vector_table();
        init_bitboards();
        tables_built = true;
    }

    static_cast<Board&>(*this) = Board{};
    for (int& cell : board_storage) cell = OFF_BOARD;
    board = board_storage + 48;
    for (int sq = 0; sq < 128; sq++)
        if (on_board(sq)) board[sq] = EMPTY;
    for (int sq = 0; sq < 128; sq++) {
        node_storage[sq] = PieceNode{sq, nullptr, nullptr};
        square_node[sq] = &node_storage[sq];
    }
    for (HistoryRecord& r : hstack) r = HistoryRecord{};
}

int Position::attackers(int color, int sq, int* squares) const {
    int n = 0;
    const int base = 6 * color;
    const int pawn = base + PAWN;
    const int back = color == WHITE ? -16 : 16;  // pawns attack from one rank behind
    if (board[sq + back - 1] == pawn) squares[n++] = sq + back - 1;
    if (board[sq + back + 1] == pawn) squares[n++] = sq + back + 1;
    for (int type = KING; type <= KNIGHT; type++) {
        const int code = base + type;
        for (const PieceNode* p = plist[code]; p; p = p->next) {
            const int from = p->sq;
            if (!(vector_table[sq - from].attack_mask & piece_mask[code])) continue;
            if (type != KING && type != KNIGHT && (between[sq64(from)][sq64(sq)] & all_bb)) continue;
            squares[n++] = from;
        }
    }
    return n;
}

void Position::init_board() {
    ply = 0;
    pstack = first_ply;
    pcsq_sum[0] = pcsq_sum[1] = ScorePair{};
    pawn_count[0] = pawn_count[1] = 0;
    material[0] = material[1] = 0;
    for (int& c : man_count) c = 0;
    all_men = 0;
    all_bb = 0;
    pieces_bb[0] = pieces_bb[1] = pawns_bb[0] = pawns_bb[1] = 0;
    hash_key = 0;
    pawn_hash_key = 0;
    for (PieceNode*& head : plist) head = nullptr;

    for (int sq = 0; sq < 120; sq++) {
        if (!on_board(sq)) continue;
        PieceNode* n = square_node[sq];
        n->sq = sq;
        n->prev = n->next = nullptr;
        const int c = board[sq];
        if (c == EMPTY) continue;
        const int color = piece_color[c];
        const Bitboard bit = square_bit[sq];
        link_at_head(plist[c], n);
        hash_key ^= piece_key[c][sq64(sq)];
        if (piece_type[c] == PAWN) {
            pawn_hash_key ^= piece_key[c][sq64(sq)];
            pawn_count[color]++;
            pawns_bb[color] |= bit;
        } else {
            material[color] += unit_value[c];
            pieces_bb[color] |= bit;
        }
        all_bb |= bit;
        pcsq_sum[color].mg = int16_t(pcsq_sum[color].mg + PieceSquareTable[c][sq]);
        pcsq_sum[color].eg = int16_t(pcsq_sum[color].eg + PieceSquareTable[c][sq + 8]);
        man_count[c]++;
        all_men++;
    }
    if (epsquare) hash_key ^= ep_key[epsquare & 7];
    hash_key ^= castle_key[castle];

    // The records below a set-up position belong to no move. The one just
    // below it tells whether the side to move is in check, so that the
    // evasion generator and every in_check() test see the true status.
    int checkers[16];
    const int n_checkers = plist[6 * player + KING] ? attackers(opponent, king_square(player), checkers) : 0;
    if (n_checkers && hply == 0) {  // keep the parity of hply, make room for the record
        hply = 2;
        hply_offset -= 2;
    }
    if (hply > MAX_HISTORY - 1) hply = MAX_HISTORY - 1;  // never reached through set_board
    for (int i = 0; i < hply; i++) hstack[i] = HistoryRecord{};
    if (hply > 0) {
        HistoryRecord& r = hstack[hply - 1];
        r.castle = castle;
        r.fifty = fifty;
        r.pcsq_sum[0] = pcsq_sum[0];
        r.pcsq_sum[1] = pcsq_sum[1];
        r.pieces_bb[0] = pieces_bb[0];
        r.pieces_bb[1] = pieces_bb[1];
        r.pawns_bb[0] = pawns_bb[0];
        r.pawns_bb[1] = pawns_bb[1];
        // hash_key stays 0, which no position's key is (the castling term is
        // never 0 and the rest is random), so no repetition test matches it.
        if (n_checkers) {
            // The direct checker is the `to` of the record's move; prefer a
            // non-slider there, as after a real discovered double check.
            int direct = checkers[0], other = n_checkers > 1 ? checkers[1] : 0;
            if (other) {
                const int t = piece_type[board[direct]];
                if (t == QUEEN || t == ROOK || t == BISHOP) std::swap(direct, other);
            }
            r.move = make_move_word(direct, direct, board[direct]);
            r.checks = other ? 3 : 1;
            r.checker = other;
        }
    }
    first_record = hply;

    last_book_ply = hply;
    fresh_position = true;
}

void Position::copy_position(const Position& src, int oldest_record) {
    auto mapped = [this](const PieceNode* m) { return m ? square_node[m->sq] : nullptr; };
    for (int sq = 0; sq < 120; sq++) {
        if (!on_board(sq)) continue;
        board[sq] = src.board[sq];
        PieceNode* n = square_node[sq];
        const PieceNode* m = src.square_node[sq];
        n->sq = sq;
        n->prev = mapped(m->prev);
        n->next = mapped(m->next);
    }
    for (int c = 1; c <= 12; c++) plist[c] = mapped(src.plist[c]);

    player = src.player;
    opponent = src.opponent;
    castle = src.castle;
    epsquare = src.epsquare;
    fifty = src.fifty;
    hply = src.hply;
    ply = src.ply;
    hash_key = src.hash_key;
    pawn_hash_key = src.pawn_hash_key;
    all_bb = src.all_bb;
    for (int c = 0; c < 2; c++) {
        pieces_bb[c] = src.pieces_bb[c];
        pawns_bb[c] = src.pawns_bb[c];
        pcsq_sum[c] = src.pcsq_sum[c];
        pawn_count[c] = src.pawn_count[c];
        material[c] = src.material[c];
    }
    for (int c = 0; c < 15; c++) man_count[c] = src.man_count[c];
    all_men = src.all_men;
    hply_offset = src.hply_offset;
    first_record = src.first_record;

    // Records below the set-up position's check record hold nothing.
    const int low = std::max(first_record > 0 ? first_record - 1 : 0, oldest_record);
    const int high = hply < MAX_HISTORY - 1 ? hply : MAX_HISTORY - 1;
    if (high >= low)
        std::memcpy(&hstack[low], &src.hstack[low], sizeof(HistoryRecord) * (high - low + 1));
    // The records name list neighbours by node; give them this position's
    // nodes, or taking a copied move back would relink the source's lists.
    // Nodes correspond by square now and keep corresponding under the same
    // moves, so the square a node stands on now maps it.
    for (int i = low; i < hply && i <= high; i++) {
        HistoryRecord& r = hstack[i];
        r.captured_prev = move_captured(r.move) ? mapped(r.captured_prev) : nullptr;
        r.promoted_prev = move_promotion(r.move) ? mapped(r.promoted_prev) : nullptr;
    }
}

void Position::mirror_board() {
    auto flip = [](int c) { return c == EMPTY ? EMPTY : c <= 6 ? c + 6 : c - 6; };
    for (int sq = 0; sq < 64; sq++) {
        if (!on_board(sq)) continue;
        const int other = sq ^ 0x70;
        const int a = board[sq];
        board[sq] = flip(board[other]);
        board[other] = flip(a);
    }
    player ^= 1;
    opponent ^= 1;
    if (epsquare) epsquare = (7 - rank_of(epsquare)) * 16 + file_of(epsquare);
    castle = (castle & 3) << 2 | (castle & 12) >> 2;
    init_board();  // also resets every node of both squares
}

// ---------------------------------------------------------------- views

namespace {

// The line of print_move, without a newline.
int format_move_dump(Move m, char* buffer, size_t size) {
    char from[3], to[3];
    sq_to_text(move_from(m), from);
    sq_to_text(move_to(m), to);
    auto letter = [](int code) { return code <= OFF_BOARD ? piece_letters[code] : '?'; };
    return std::snprintf(buffer, size, "%s %s %c %c %c ep = %d cst=%d", from, to,
                         letter(move_piece(m)), letter(move_captured(m)),
                         letter(move_promotion(m)), int(m & FLAG_EP), int(m & FLAG_CASTLE));
}

}  // namespace

void print_move(Move m) {
    char line[96];
    format_move_dump(m, line, sizeof line);
    print("%s", line);
}

void Position::print_history() {
    for (int i = first_record; i < hply; i++) {
        const HistoryRecord& r = hstack[i];
        char line[192], ep[3];
        int n = std::snprintf(line, sizeof line, "%d. ", i);
        n += format_move_dump(r.move, line + n, sizeof line - n);
        sq_to_text(r.epsquare, ep);
        std::snprintf(line + n, sizeof line - n, " cst=%d ep=%s fif=%d chk=%d hkey 0x%016llx\n",
                      r.castle, ep, r.fifty, r.checks, (unsigned long long)r.hash_key);
        print("%s", line);
    }
}

void Position::print_board() {
    char text[256];
    int n = 0;
    text[n++] = '\n';
    for (int rank = 7; rank >= 0; rank--) {
        text[n++] = '\t';
        for (int file = 0; file < 8; file++) text[n++] = piece_letters[board[rank * 16 + file]];
        text[n++] = '\n';
    }
    get_fen(text + n);
    n += int(std::strlen(text + n));
    text[n++] = '\n';
    text[n] = 0;
    print("%s", text);
}
