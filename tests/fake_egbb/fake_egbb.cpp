// A bitbase library for the tests, built as egbbso64.so in a folder of its
// own: it answers from a table of positions given by FEN, counts its calls
// and keeps what it was given, so that tests can see when and how the engine
// asks. Positions not in the table get the default answer (99999, "not
// available", unless changed).
//
// In-process tests reach the controls below through dlsym. An engine run
// reads the table from fake_egbb.txt in the bitbase folder when it loads:
// one position a line, "<value> <FEN placement> <w|b>", or "default <value>".
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

using Key = std::string;  // 64 piece letters, a1 first, then the side to move

std::mutex table_lock;  // guards the table while a test changes it
std::unordered_map<Key, int> table;
std::atomic<int> default_answer[2] = {99999, 99999};  // by side to move

constexpr char letters[] = ".KQRBNPkqrbnp";

// The key of a FEN's placement and side fields; false on a malformed text.
bool fen_key(const char* placement, const char* side, Key& key) {
    key.assign(65, '.');
    int rank = 7, file = 0;
    for (const char* c = placement; *c && *c != ' '; c++) {
        if (*c == '/') {
            if (file != 8 || rank == 0) return false;
            rank--;
            file = 0;
        } else if (*c >= '1' && *c <= '8') {
            file += *c - '0';
            if (file > 8) return false;
        } else {
            const char* p = strchr(letters + 1, *c);
            if (!p || file > 7) return false;
            key[size_t(rank * 8 + file)] = *c;
            file++;
        }
    }
    if (rank != 0 || file != 8) return false;
    if (strcmp(side, "w") != 0 && strcmp(side, "b") != 0) return false;
    key[64] = side[0];
    return true;
}

bool split_fen(const char* fen, Key& key) {
    char placement[100], side[8];
    return sscanf(fen, "%99s %7s", placement, side) == 2 && fen_key(placement, side, key);
}

}  // namespace

extern "C" {

std::atomic<int> fake_egbb_load_calls{0};
std::atomic<int> fake_egbb_cache_size{0};
std::atomic<int> fake_egbb_load_type{-1};
char fake_egbb_path[256];
std::atomic<int> fake_egbb_probe_calls{0};
// Calls whose arguments break the library's rules: a side other than 0 or
// 1, a square outside 0-63, two men on one square, a piece slot holding a
// king, an empty slot with a square, or a filled slot after an empty one.
std::atomic<int> fake_egbb_bad_calls{0};
std::atomic<int> fake_egbb_last_call[9];

void fake_egbb_clear() {
    std::lock_guard<std::mutex> guard(table_lock);
    table.clear();
    default_answer[0] = default_answer[1] = 99999;
    fake_egbb_probe_calls = 0;
    fake_egbb_bad_calls = 0;
}

void fake_egbb_set_default(int value) { default_answer[0] = default_answer[1] = value; }
void fake_egbb_set_side_default(int side, int value) { default_answer[side & 1] = value; }

// Adds "placement side" (further FEN fields are ignored); 0 on bad text.
int fake_egbb_add(const char* fen, int value) {
    Key key;
    if (!split_fen(fen, key)) return 0;
    std::lock_guard<std::mutex> guard(table_lock);
    table[key] = value;
    return 1;
}

void load_egbb_5men(char* path, int cache_size, int load_type) {
    fake_egbb_load_calls++;
    fake_egbb_cache_size = cache_size;
    fake_egbb_load_type = load_type;
    snprintf(fake_egbb_path, sizeof fake_egbb_path, "%s", path);
    std::string name = std::string(path) + "fake_egbb.txt";
    FILE* f = fopen(name.c_str(), "r");
    if (!f) return;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        int value;
        if (sscanf(line, "default %d", &value) == 1) {
            fake_egbb_set_default(value);
        } else {
            char* rest = nullptr;
            long v = strtol(line, &rest, 10);
            if (rest != line) fake_egbb_add(rest + strspn(rest, " "), int(v));
        }
    }
    fclose(f);
}

int probe_egbb_5men(int player, int w_king, int b_king, int piece1, int square1, int piece2,
                    int square2, int piece3, int square3) {
    fake_egbb_probe_calls++;
    const int args[9] = {player, w_king, b_king, piece1, square1, piece2, square2, piece3, square3};
    for (int i = 0; i < 9; i++) fake_egbb_last_call[i] = args[i];

    Key key(65, '.');
    bool bad = player != 0 && player != 1;
    auto place = [&](int piece, int square) {
        if (square < 0 || square > 63 || key[size_t(square)] != '.') {
            bad = true;
            return;
        }
        key[size_t(square)] = letters[piece];
    };
    place(1, w_king);
    place(7, b_king);
    bool empty_seen = false;
    for (int i = 0; i < 3 && !bad; i++) {
        int piece = args[3 + 2 * i], square = args[4 + 2 * i];
        if (piece == 0) {
            if (square != 0) bad = true;
            empty_seen = true;
        } else if (empty_seen || piece < 2 || piece > 12 || piece == 7) {
            bad = true;
        } else {
            place(piece, square);
        }
    }
    if (bad) {
        fake_egbb_bad_calls++;
        return 99999;
    }
    key[64] = player == 0 ? 'w' : 'b';
    std::lock_guard<std::mutex> guard(table_lock);
    auto found = table.find(key);
    return found != table.end() ? found->second : default_answer[player].load();
}
}
