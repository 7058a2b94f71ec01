// FEN text in and out, and the text of squares and moves.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "console/console.h"

namespace {

// Turns FEN text into a position and back, and packs or prints squares and moves. set_board lets
// parse_fen fill a ParsedFen, and copies it into the Position only when no error reason comes
// back, so a rejected text changes nothing. get_fen walks the same fields in the other direction.
// All of it shares one square numbering, rank * 16 + file, where e4 is 3 * 16 + 4 = 52.
constexpr char start_fen[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// A position read from text, checked before anything of the Searcher changes.
struct ParsedFen {
    int cells[224];  // same layout as a Board's storage: cell 48 is a1
    // Points into this object's own cells, so a copied ParsedFen would still refer to the cells of
    // the original.
    int* board = cells + 48;
    int player = WHITE;
    int castle = 0;
    int epsquare = 0;
    int fifty = 0;
    int fullmove = 1;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* skip_spaces(const char* p) {
    while (is_space(*p)) p++;
    return p;
}

// Codes run from 1 for K to 12 for p, as 6 * color + type: 'n' sits at index 10 and gives 11. The
// test of c is needed because strchr also finds the terminator.
int code_of_letter(char c) {
    const char* at = std::strchr("KQRBNPkqrbnp", c);
    return c && at ? int(at - "KQRBNPkqrbnp") + 1 : 0;
}

// Number of men of `color` that attack `sq` on a bordered square array.
int count_attackers(const int* b, int sq, int color) {
    int n = 0;
    const int base = 6 * color;
    // A pawn attacks forwards, so its attackers stand one rank behind the target: White hits e4
    // (52) from d3 (35) and f3 (37).
    const int back = color == WHITE ? -16 : 16;
    n += b[sq + back - 1] == base + PAWN;
    n += b[sq + back + 1] == base + PAWN;
    for (int d : {18, -18, 33, -33, 14, -14, -31, 31}) n += b[sq + d] == base + KNIGHT;
    for (int d : {17, -17, 15, -15, 16, -16, 1, -1}) {
        n += b[sq + d] == base + KING;
        const bool diagonal = d == 17 || d == -17 || d == 15 || d == -15;
        // The ray ends at the first man or at the OFF_BOARD border, so no bounds test is needed.
        int s = sq + d;
        while (b[s] == EMPTY) s += d;
        const int c = b[s];
        n += c == base + QUEEN || c == base + (diagonal ? BISHOP : ROOK);
    }
    return n;
}

// Reads an optional counter; false when the text holds something else.
bool read_counter(const char*& p, long low, long high, int& value) {
    p = skip_spaces(p);
    // A sign counts only with a digit after it, so a lone '-' or other trailing text is not taken
    // for a number.
    if (!std::isdigit((unsigned char)*p) && !((*p == '-' || *p == '+') && std::isdigit((unsigned char)p[1])))
        return false;
    char* end;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    p = end;
    // Out-of-range values are clamped, not refused; strtol itself saturates, so a huge fifty count
    // still ends as 9999.
    value = int(v < low ? low : v > high ? high : v);
    return true;
}

// The reason a text is not a usable position, or nullptr when it is one.
const char* parse_fen(const char* text, ParsedFen& f) {
    // Everything starts as border and then the 64 real squares are opened, which is what stops the
    // rays in count_attackers.
    for (int& c : f.cells) c = OFF_BOARD;
    for (int sq = 0; sq < 128; sq++)
        if (on_board(sq)) f.board[sq] = EMPTY;

    const char* p = skip_spaces(text);
    if (!*p) return "no piece placement";
    for (int rank = 7; rank >= 0; rank--) {
        int file = 0;
        while (file < 8) {
            const char c = *p;
            if (c >= '1' && c <= '8') {
                file += c - '0';
                // A digit can overrun the rank: "3p5" reaches 3, 4, then 9.
                if (file > 8) return "too many files";
            } else if (const int code = code_of_letter(c)) {
                f.board[rank * 16 + file] = code;
                file++;
            } else if (c == '/' || is_space(c) || !c) {
                return "too few files";
            } else {
                return "bad character in placement";
            }
            p++;
        }
        if (rank > 0) {
            // Eight files are filled here, so anything but '/' is a ninth file, unless the
            // placement ends early.
            if (*p != '/') return *p && !is_space(*p) ? "too many files" : "too few ranks";
            p++;
        }
    }
    if (*p && !is_space(*p)) return *p == '/' ? "too many ranks" : "too many files";

    p = skip_spaces(p);
    if (*p == 'w' || *p == 'W')
        f.player = WHITE;
    else if (*p == 'b' || *p == 'B')
        f.player = BLACK;
    else
        return "no side to move";
    p++;
    if (*p && !is_space(*p)) return "bad side to move";

    p = skip_spaces(p);
    if (*p == '-') {
        p++;
    } else {
        // The fields from here on may be missing: at the end of the text this loop does not run,
        // leaving no rights, no en passant square and the default counters.
        while (*p && !is_space(*p)) {
            const char* at = std::strchr("KQkq", *p);
            if (!at) return "bad castling field";
            // Bits follow the order KQkq, so 'k' at index 2 sets 4 and the full set is 15; a
            // repeated letter changes nothing.
            f.castle |= 1 << (at - "KQkq");
            p++;
        }
    }
    if (*p && !is_space(*p)) return "bad castling field";

    p = skip_spaces(p);
    if (*p == '-') {
        p++;
    } else if (*p) {
        if (p[0] < 'a' || p[0] > 'h' || p[1] < '1' || p[1] > '8') return "bad en passant field";
        f.epsquare = (p[1] - '1') * 16 + (p[0] - 'a');
        p += 2;
    }
    if (*p && !is_space(*p)) return "bad en passant field";

    // Counters when present; text after them is left to the caller.
    if (read_counter(p, 0, 9999, f.fifty)) read_counter(p, 1, 1000000, f.fullmove);

    // The men.
    int count[13] = {};
    for (int sq = 0; sq < 128; sq++)
        if (on_board(sq) && f.board[sq]) count[f.board[sq]]++;
    if (count[WKING] != 1 || count[BKING] != 1) return "not one king per side";
    for (int file = 0; file < 8; file++)
        if (piece_type[f.board[file]] == PAWN || piece_type[f.board[112 + file]] == PAWN)
            return "pawn on the first or last rank";
    // Men beyond the starting number must be promoted pawns: two queens with eight pawns make 8 +
    // 1 = 9 and are refused, with seven pawns they pass.
    for (int color = 0; color < 2; color++) {
        const int b = 6 * color;
        auto extra = [&](int code, int normal) { return count[code] > normal ? count[code] - normal : 0; };
        const int promoted = extra(b + QUEEN, 1) + extra(b + ROOK, 2) + extra(b + BISHOP, 2) + extra(b + KNIGHT, 2);
        if (count[b + PAWN] + promoted > 8) return "too many men";
    }

    int king[2] = {0, 0};
    for (int sq = 0; sq < 128; sq++)
        if (on_board(sq) && piece_type[f.board[sq]] == KING) king[piece_color[f.board[sq]]] = sq;
    const int them = f.player ^ 1;
    if (count_attackers(f.board, king[them], f.player)) return "side not to move in check";
    if (count_attackers(f.board, king[f.player], them) > 2) return "more than two checkers";

    // Rights whose king or rook is not at home, and an en passant square
    // that no double step can have made, are dropped: interfaces send them.
    static constexpr int rights[4][3] = {{WKING, 4, 7}, {WKING, 4, 0}, {BKING, 116, 119}, {BKING, 116, 112}};
    // Row i belongs to castling bit i and holds the king's code, its home and the rook's home;
    // king code + 2 is the same side's rook. With h1 empty, 15 becomes 14.
    for (int i = 0; i < 4; i++) {
        const int rook = rights[i][0] + 2;
        if (f.board[rights[i][1]] != rights[i][0] || f.board[rights[i][2]] != rook) f.castle &= ~(1 << i);
    }
    if (f.epsquare) {
        const int e = f.epsquare;
        const int forward = f.player == WHITE ? -16 : 16;  // towards the pawn that moved
        const int rank = f.player == WHITE ? 5 : 2;
        // With Black to move and e3 (36) given, e2 (20) and e3 must be empty and e4 (52) must hold
        // a white pawn.
        if (rank_of(e) != rank || f.board[e] != EMPTY || f.board[e - forward] != EMPTY ||
            f.board[e + forward] != 6 * them + PAWN)
            f.epsquare = 0;
    }
    return nullptr;
}

}  // namespace

bool Position::set_board(const char* fen) {
    ParsedFen f;
    // A null text is handled as an empty one and fails with "no piece placement".
    if (!fen) fen = "";
    if (const char* reason = parse_fen(fen, f)) {
        print("Error (bad FEN: %s): %.255s\n", reason, fen);
        return false;
    }
    // Through a scratch copy: the text may be last_fen itself.
    char record[sizeof last_fen];
    std::snprintf(record, sizeof record, "%s", fen);
    std::memcpy(last_fen, record, sizeof last_fen);

    for (int sq = 0; sq < 128; sq++)
        if (on_board(sq)) board[sq] = f.board[sq];
    player = f.player;
    opponent = f.player ^ 1;
    castle = f.castle;
    epsquare = f.epsquare;
    fifty = f.fifty;

    // A late move number would leave too little of the history for a game:
    // start the history low instead and keep the difference for output.
    const int game = 2 * (f.fullmove - 1) + player;
    if (game > MAX_HISTORY - SETUP_HISTORY_ROOM) {
        // Starting at 0 or 1 keeps the parity of hply in step with the side to move, and hply +
        // hply_offset still equals the game ply.
        hply = player;
        hply_offset = game - hply;
    } else {
        hply = game;
        hply_offset = 0;
    }
    // Runs last so that it sees the complete new position.
    init_board();
    return true;
}

// Going through set_board also puts the start text into last_fen.
void Position::new_position() { set_board(start_fen); }

// The buffer must hold 100 chars. Placement, side, rights and en passant square take at most 81 of
// them, which leaves 19 for the counters.
void Position::get_fen(char* buffer) const {
    char* p = buffer;
    for (int rank = 7; rank >= 0; rank--) {
        int empty = 0;
        for (int file = 0; file < 8; file++) {
            const int c = board[rank * 16 + file];
            if (c == EMPTY) {
                empty++;
                continue;
            }
            if (empty) *p++ = char('0' + empty);
            empty = 0;
            *p++ = piece_letters[c];
        }
        if (empty) *p++ = char('0' + empty);
        if (rank > 0) *p++ = '/';
    }
    *p++ = ' ';
    *p++ = player == WHITE ? 'w' : 'b';
    *p++ = ' ';
    if (castle == 0) *p++ = '-';
    for (int i = 0; i < 4; i++)
        if (castle & (1 << i)) *p++ = "KQkq"[i];
    *p++ = ' ';
    if (epsquare) {
        // The terminator written after the two letters is overwritten by the counters.
        sq_to_text(epsquare, p);
        p += 2;
    } else {
        *p++ = '-';
    }
    const int game = game_ply();
    // Reverses the ply formula of set_board: plies 18 (White) and 19 (Black) both print move 10.
    std::snprintf(p, 100 - (p - buffer), " %d %d", fifty, (player == BLACK ? game - 1 : game) / 2 + 1);
}

// ---------------------------------------------------------------- move text

void sq_to_text(int sq, char* buffer) {
    buffer[0] = char('a' + (sq & 7));
    buffer[1] = char('1' + ((sq >> 4) & 7));
    buffer[2] = 0;
}

// Does no range check, so the caller must pass a file letter a-h and a digit 1-8.
int text_to_sq(const char* text) { return (text[1] - '1') * 16 + (text[0] - 'a'); }

// Needs room for 6 chars. Castling has no case of its own and comes out as the king's move; going
// through piece_type gives both colors the same promotion letter.
void move_to_text(Move m, char* buffer) {
    sq_to_text(move_from(m), buffer);
    sq_to_text(move_to(m), buffer + 2);
    if (const int promotion = move_promotion(m)) {
        buffer[4] = piece_letters[piece_type[promotion]];
        buffer[5] = 0;
    }
}

void move_to_long_text(Move m, char* buffer) {
    char* p = buffer;
    const int type = piece_type[move_piece(m)];
    if (type != PAWN) *p++ = piece_letters[type];
    sq_to_text(move_from(m), p);
    p += 2;
    *p++ = move_captured(m) ? 'x' : '-';
    sq_to_text(move_to(m), p);
    p += 2;
    if (const int promotion = move_promotion(m)) {
        *p++ = '=';
        *p++ = piece_letters[piece_type[promotion]];
    }
    *p = 0;
}

// Packs from, to and a colorless promotion type. Piece, captured man and flags stay 0, so the
// result identifies a move but is not one make_move can play. Text after the fifth character is
// ignored, and 0 means unreadable.
Move text_to_move(const char* text) {
    if (!text) return 0;
    char t[5];
    int n = 0;
    while (n < 5 && text[n]) {
        t[n] = char(std::tolower((unsigned char)text[n]));
        n++;
    }
    if (n < 4) return 0;
    if (t[0] < 'a' || t[0] > 'h' || t[1] < '1' || t[1] > '8' || t[2] < 'a' || t[2] > 'h' || t[3] < '1' || t[3] > '8')
        return 0;
    int promotion = 0;
    if (n == 5) {
        const char* at = std::strchr("qrbn", t[4]);
        // An unknown fifth character, such as a space, leaves the promotion at 0 instead of
        // failing.
        if (t[4] && at) promotion = QUEEN + int(at - "qrbn");
    }
    const int from = (t[1] - '1') * 16 + (t[0] - 'a');
    const int to = (t[3] - '1') * 16 + (t[2] - 'a');
    return Move(from) | Move(to) << 8 | Move(promotion) << 24;
}
