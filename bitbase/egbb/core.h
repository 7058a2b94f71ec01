// The endgame bitbase library's inner parts: the board helpers of its own
// move generation, the tables (materials, index, symmetries), probing a
// position given as a list of men, and the retrograde generator.
// Nothing of the engine is used here: the library is built alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace egbb {

constexpr int MAX_MEN = 5;
enum { NO_TYPE = 0, KING = 1, QUEEN, ROOK, BISHOP, KNIGHT, PAWN };
enum { WHITE = 0, BLACK = 1 };

// Stored entries: 0 is a draw (or no position), otherwise plies to mate + 1;
// an odd number of plies is a win for the side to move, an even one a loss
// (1 = checkmated now).
constexpr int MAX_ENTRY = 254;

// Board helpers over 64-bit square sets (bit rank * 8 + file).
struct Attacks {
    uint64_t king[64], knight[64], pawn[2][64];
    uint64_t between[64][64];  // squares strictly between two aligned squares
    uint8_t line[64][64];      // 1 same rank or file, 2 same diagonal, 0 else
    int8_t ray[8][64][8];      // squares along each direction, -1 terminated
};
const Attacks& attacks();

// One table: the men in index order are the white king, the black king, the
// other white men by type (queen first), then the other black men by type.
struct Table {
    std::string name;  // e.g. "kqkr"
    int men = 0;
    int type[MAX_MEN] = {};
    int colour[MAX_MEN] = {};
    bool pawns = false;
    bool ep = false;   // pawns of both colours: en passant during generation
    uint64_t range[MAX_MEN] = {};
    uint64_t size = 0;  // positions for one side to move
    const uint8_t* data[2] = {nullptr, nullptr};
    // The entries: a private read-only copy of the file, or memory of their
    // own when generated (or when no such copy could be made).
    void* map = nullptr;
    size_t map_size = 0;
    std::vector<uint8_t> owned;
};

// Every 3- and 4-men table in generation order (a table's captures and
// promotions lead only to tables before it).
std::vector<Table>& all_tables();
// The table for a material key, or nullptr.
Table* table_for_key(uint32_t key);
uint32_t material_key(int n, const int* type, const int* colour);

// Index of raw squares (men in table order); brings them to the canonical
// form first. stab is set to 2 when the position equals its mirror image
// (only on the a1-h8 diagonal of pawnless tables), else 1.
uint64_t canonical_index(const Table& t, const int* sq, int* stab);
// Squares of an index (no canonical check).
void decode_index(const Table& t, uint64_t index, int* sq);

// Stored entry of a position given as men in any order (kings included),
// side to move: 0 draw, plies + 1 otherwise; -1 when no table holds the
// material. The caller has checked that the position is legal. Two kings
// alone are a draw.
int probe_men(int n, const int* type, const int* colour, const int* sq, int stm);

// Is square target attacked by colour by? Man `removed` is left out. The
// men are n types, colours and squares; occ holds the squares occupied.
bool attacked(int n, const int* type, const int* colour, const int* sq, uint64_t occ, int target, int by,
              int removed);
inline bool attacked(const Table& t, const int* sq, uint64_t occ, int target, int by, int removed) {
    return attacked(t.men, t.type, t.colour, sq, occ, target, by, removed);
}

// Retrograde generation of one table (all earlier tables loaded); fills
// t.owned with both sides' entries. False when it failed (a missing smaller
// table, an inconsistent count): the table then stays unloaded.
bool generate_table(Table& t, int threads);

// File name of a table in a folder, and loading/saving. A file that is
// there but not taken (no regular file, wrong size or header, a checksum
// that does not match) is FAILED, with the reason in why.
std::string table_path(const std::string& dir, const Table& t);
enum class TableFile { READ, MISSING, FAILED };
TableFile read_table(Table& t, const std::string& file, std::string* why = nullptr);
bool save_table(const Table& t, const std::string& file);
void unload_tables();

}  // namespace egbb
