// Board helpers, the list of tables, their index and symmetries, probing
// by a list of men, and the table files.
#include "core.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace egbb {

namespace {

const int DIR_FILE[8] = {0, 0, 1, -1, 1, 1, -1, -1};
const int DIR_RANK[8] = {1, -1, 0, 0, 1, -1, 1, -1};

Attacks build_attacks() {
    Attacks a{};
    auto on = [](int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; };
    for (int s = 0; s < 64; ++s) {
        int f = s & 7, r = s >> 3;
        for (int d = 0; d < 8; ++d) {
            if (on(f + DIR_FILE[d], r + DIR_RANK[d]))
                a.king[s] |= 1ULL << ((r + DIR_RANK[d]) * 8 + f + DIR_FILE[d]);
            int n = 0, ff = f + DIR_FILE[d], rr = r + DIR_RANK[d];
            uint64_t passed = 0;
            for (; on(ff, rr); ff += DIR_FILE[d], rr += DIR_RANK[d]) {
                int t = rr * 8 + ff;
                a.ray[d][s][n++] = int8_t(t);
                a.line[s][t] = d < 4 ? 1 : 2;
                a.between[s][t] = passed;
                passed |= 1ULL << t;
            }
            a.ray[d][s][n] = -1;
        }
        const int jf[8] = {1, 2, 2, 1, -1, -2, -2, -1}, jr[8] = {2, 1, -1, -2, -2, -1, 1, 2};
        for (int j = 0; j < 8; ++j)
            if (on(f + jf[j], r + jr[j])) a.knight[s] |= 1ULL << ((r + jr[j]) * 8 + f + jf[j]);
        for (int df = -1; df <= 1; df += 2) {
            if (on(f + df, r + 1)) a.pawn[WHITE][s] |= 1ULL << ((r + 1) * 8 + f + df);
            if (on(f + df, r - 1)) a.pawn[BLACK][s] |= 1ULL << ((r - 1) * 8 + f + df);
        }
    }
    return a;
}

// Symmetries of pawnless tables: bit 1 mirrors the files, bit 2 the ranks,
// bit 4 then swaps files and ranks. Each square gets the one that brings it
// into the triangle a1-d1-d4.
struct Symmetry {
    uint8_t sq[8][64];
    uint8_t king_sym[64];
    int8_t tri_code[64];
    uint8_t tri_sq[10];
};

Symmetry build_symmetry() {
    Symmetry y{};
    for (int k = 0; k < 8; ++k)
        for (int s = 0; s < 64; ++s) {
            int f = s & 7, r = s >> 3;
            if (k & 1) f = 7 - f;
            if (k & 2) r = 7 - r;
            if (k & 4) std::swap(f, r);
            y.sq[k][s] = uint8_t(r * 8 + f);
        }
    int n = 0;
    for (int s = 0; s < 64; ++s) {
        int f = s & 7, r = s >> 3;
        y.tri_code[s] = -1;
        if (f < 4 && r <= f) {
            y.tri_code[s] = int8_t(n);
            y.tri_sq[n++] = uint8_t(s);
        }
        int k = (f > 3 ? 1 : 0) | (r > 3 ? 2 : 0);
        int ff = f > 3 ? 7 - f : f, rr = r > 3 ? 7 - r : r;
        if (rr > ff) k |= 4;
        y.king_sym[s] = uint8_t(k);
    }
    return y;
}

const Symmetry& symmetry() {
    static const Symmetry y = build_symmetry();
    return y;
}

const char LETTER[7] = {' ', 'k', 'q', 'r', 'b', 'n', 'p'};

Table make_table(const std::vector<int>& white, const std::vector<int>& black) {
    Table t;
    char name[2 * MAX_MEN + 1] = {'k'};
    int len = 1;
    t.type[0] = KING, t.colour[0] = WHITE;
    t.type[1] = KING, t.colour[1] = BLACK;
    t.men = 2;
    for (int p : white) name[len++] = LETTER[p], t.type[t.men] = p, t.colour[t.men++] = WHITE;
    name[len++] = 'k';
    for (int p : black) name[len++] = LETTER[p], t.type[t.men] = p, t.colour[t.men++] = BLACK;
    t.name.assign(name, size_t(len));
    bool wp = std::count(white.begin(), white.end(), PAWN) > 0;
    bool bp = std::count(black.begin(), black.end(), PAWN) > 0;
    t.pawns = wp || bp;
    t.ep = wp && bp;
    t.range[0] = t.pawns ? 32 : 10;
    t.size = t.range[0];
    for (int i = 1; i < t.men; ++i) {
        t.range[i] = t.type[i] == PAWN ? 48 : 64;
        t.size *= t.range[i];
    }
    return t;
}

struct Registry {
    std::vector<Table> tables;
    std::vector<int16_t> by_key;
};

Registry build_registry() {
    Registry g;
    std::vector<Table> list;
    for (int a = QUEEN; a <= PAWN; ++a) list.push_back(make_table({a}, {}));
    for (int a = QUEEN; a <= PAWN; ++a)
        for (int b = a; b <= PAWN; ++b) list.push_back(make_table({a, b}, {}));
    for (int a = QUEEN; a <= PAWN; ++a)
        for (int b = a; b <= PAWN; ++b) list.push_back(make_table({a}, {b}));
    auto pawns = [](const Table& t) { return int(std::count(t.type, t.type + t.men, PAWN)); };
    std::stable_sort(list.begin(), list.end(), [&](const Table& x, const Table& y) {
        return x.men != y.men ? x.men < y.men : pawns(x) < pawns(y);
    });
    g.tables = std::move(list);
    g.by_key.assign(1 << 20, -1);
    for (size_t i = 0; i < g.tables.size(); ++i) {
        const Table& t = g.tables[i];
        g.by_key[material_key(t.men, t.type, t.colour)] = int16_t(i);
    }
    return g;
}

Registry& registry() {
    static Registry g = build_registry();
    return g;
}

uint64_t raw_index(const Table& t, const int* s) {
    uint64_t index = t.pawns ? uint64_t((s[0] >> 3) * 4 + (s[0] & 7)) : uint64_t(symmetry().tri_code[s[0]]);
    for (int i = 1; i < t.men; ++i) index = index * t.range[i] + uint64_t(t.type[i] == PAWN ? s[i] - 8 : s[i]);
    return index;
}

// Men of the same type and colour are interchangeable: keep their squares
// in ascending order.
void sort_alike(const Table& t, int* s) {
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 3; i < t.men; ++i)
            if (t.type[i] == t.type[i - 1] && t.colour[i] == t.colour[i - 1] && s[i] < s[i - 1])
                std::swap(s[i], s[i - 1]);
}

}  // namespace

const Attacks& attacks() {
    static const Attacks a = build_attacks();
    return a;
}

std::vector<Table>& all_tables() { return registry().tables; }

uint32_t material_key(int n, const int* type, const int* colour) {
    uint32_t key = 0;
    for (int i = 0; i < n; ++i)
        if (type[i] != KING) key += 1u << (2 * (colour[i] * 5 + type[i] - QUEEN));
    return key;
}

Table* table_for_key(uint32_t key) {
    Registry& g = registry();
    if (key >= g.by_key.size() || g.by_key[key] < 0) return nullptr;
    return &g.tables[size_t(g.by_key[key])];
}

uint64_t canonical_index(const Table& t, const int* sq, int* stab) {
    int s[MAX_MEN];
    *stab = 1;
    if (t.pawns) {
        int flip = (sq[0] & 7) > 3 ? 7 : 0;
        for (int i = 0; i < t.men; ++i) s[i] = sq[i] ^ flip;
        sort_alike(t, s);
        return raw_index(t, s);
    }
    const Symmetry& y = symmetry();
    int k = y.king_sym[sq[0]];
    for (int i = 0; i < t.men; ++i) s[i] = y.sq[k][sq[i]];
    sort_alike(t, s);
    uint64_t a = raw_index(t, s);
    if ((s[0] >> 3) != (s[0] & 7)) return a;
    // The white king on the diagonal: the mirror image on it is the same
    // position; the smaller index of the two stands for both.
    for (int i = 0; i < t.men; ++i) s[i] = y.sq[4][s[i]];
    sort_alike(t, s);
    uint64_t b = raw_index(t, s);
    if (a == b) *stab = 2;
    return std::min(a, b);
}

void decode_index(const Table& t, uint64_t index, int* sq) {
    for (int i = t.men - 1; i >= 1; --i) {
        int code = int(index % t.range[i]);
        index /= t.range[i];
        sq[i] = t.type[i] == PAWN ? code + 8 : code;
    }
    sq[0] = t.pawns ? int(index / 4) * 8 + int(index % 4) : symmetry().tri_sq[index];
}

bool attacked(int n, const int* type, const int* colour, const int* sq, uint64_t occ, int target, int by,
              int removed) {
    const Attacks& a = attacks();
    for (int i = 0; i < n; ++i) {
        if (colour[i] != by || i == removed) continue;
        int s = sq[i];
        switch (type[i]) {
        case KING:
            if (a.king[s] >> target & 1) return true;
            break;
        case KNIGHT:
            if (a.knight[s] >> target & 1) return true;
            break;
        case PAWN:
            if (a.pawn[by][s] >> target & 1) return true;
            break;
        default: {
            int line = a.line[s][target];
            bool fits = type[i] == QUEEN ? line != 0 : type[i] == ROOK ? line == 1 : line == 2;
            if (fits && !(a.between[s][target] & occ)) return true;
        }
        }
    }
    return false;
}

int probe_men(int n, const int* type, const int* colour, const int* sq, int stm) {
    if (n == 2) return 0;
    int wl[MAX_MEN], bl[MAX_MEN], nw = 0, nb = 0;
    for (int i = 0; i < n; ++i)
        if (type[i] != KING) (colour[i] == WHITE ? wl[nw++] : bl[nb++]) = type[i];
    auto sort_small = [](int* v, int k) {
        for (int i = 1; i < k; ++i)
            for (int j = i; j > 0 && v[j] < v[j - 1]; --j) std::swap(v[j], v[j - 1]);
    };
    sort_small(wl, nw);
    sort_small(bl, nb);
    // Tables hold the side with more men, or the stronger first men, as white.
    bool flip = nb > nw || (nb == nw && std::lexicographical_compare(bl, bl + nb, wl, wl + nw));
    int c[MAX_MEN];
    for (int i = 0; i < n; ++i) c[i] = colour[i] ^ int(flip);
    Table* t = table_for_key(material_key(n, type, c));
    if (!t || !t->data[0]) return -1;
    int s[MAX_MEN];
    bool used[MAX_MEN] = {};
    for (int slot = 0; slot < t->men; ++slot)
        for (int i = 0; i < n; ++i)
            if (!used[i] && type[i] == t->type[slot] && c[i] == t->colour[slot]) {
                used[i] = true;
                s[slot] = flip ? sq[i] ^ 56 : sq[i];
                break;
            }
    int stab;
    return t->data[stm ^ int(flip)][canonical_index(*t, s, &stab)];
}

// Table files: a 64-byte header, then the entries of white to move and of
// black to move, one byte each. The header's men count and entry width let
// larger tables (five men, two-byte entries) share the format; its checksum
// covers the entries, so that a file of the right size with other content
// is not believed.
namespace {
const char MAGIC[4] = {'M', 'V', 'B', 'B'};
const uint32_t VERSION = 2;  // 1 had no checksum
const size_t HEADER = 64;

struct Header {
    char magic[4];
    uint32_t version, men, entry_bytes, sides, reserved;
    uint64_t size;
    char name[16];
    uint64_t checksum;
    uint64_t reserved2;
};
static_assert(sizeof(Header) == HEADER);

// A 64-bit checksum of n bytes, continuing from h: eight bytes at a time,
// each word multiplied in and its high bits folded down, so that every bit
// of it reaches the whole sum. It reads every table once at the load, before
// any other thread sees them; left to ThreadSanitizer those reads would cost
// seconds and a gigabyte of its shadow memory.
__attribute__((no_sanitize("thread"))) uint64_t add_to_checksum(uint64_t h, const uint8_t* p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x9e3779b97f4a7c15ULL;
        h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
    return h;
}

// The checksum of a table's entries: white to move, then black to move.
uint64_t checksum_of(const uint8_t* white, const uint8_t* black, uint64_t size) {
    return add_to_checksum(add_to_checksum(0x6a09e667f3bcc909ULL ^ size, white, size), black, size);
}

// Reads n bytes; false on an error or an early end of the file.
bool read_all(int fd, void* buffer, size_t n) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        ssize_t got = read(fd, p, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

// The header of a table, without its checksum.
Header header_of(const Table& t) {
    Header h{};
    std::memcpy(h.magic, MAGIC, 4);
    h.version = VERSION;
    h.men = uint32_t(t.men);
    h.entry_bytes = 1;
    h.sides = 2;
    h.size = t.size;
    std::snprintf(h.name, sizeof h.name, "%s", t.name.c_str());
    return h;
}
}  // namespace

std::string table_path(const std::string& dir, const Table& t) {
    std::string d = dir.empty() ? "." : dir;
    if (d.back() != '/') d += '/';
    return d + t.name + ".mvb";
}

namespace {

void release(Table& t) {
    if (t.map) munmap(t.map, t.map_size);
    t.map = nullptr;
    t.map_size = 0;
    t.owned.clear();
    t.owned.shrink_to_fit();
    t.data[0] = t.data[1] = nullptr;
}

// The entries of an open table file (after its header) into memory that
// nothing outside this process can change or truncate: a sealed anonymous
// file, filled by the kernel and mapped read-only, or else a buffer read
// here. (A mapping of the table file itself faults, and kills the process,
// when the file is truncated or rewritten under it.) False when the file
// could not be read whole.
bool copy_entries(int fd, Table& t) {
    const size_t n = 2 * t.size;
    if (int mem = memfd_create(t.name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING); mem >= 0) {
        off_t offset = off_t(HEADER);
        size_t left = n;
        while (left > 0) {
            ssize_t sent = sendfile(mem, fd, &offset, left);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) break;
            left -= size_t(sent);
        }
        void* m = MAP_FAILED;
        const int seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
        if (left == 0 && fcntl(mem, F_ADD_SEALS, seals) == 0) m = mmap(nullptr, n, PROT_READ, MAP_SHARED, mem, 0);
        close(mem);
        if (m != MAP_FAILED) {
            t.map = m;
            t.map_size = n;
            t.data[0] = static_cast<const uint8_t*>(m);
            t.data[1] = t.data[0] + t.size;
            return true;
        }
    }
    std::vector<uint8_t> entries(n);
    if (lseek(fd, off_t(HEADER), SEEK_SET) != off_t(HEADER) || !read_all(fd, entries.data(), n)) return false;
    t.owned = std::move(entries);
    t.data[0] = t.owned.data();
    t.data[1] = t.data[0] + t.size;
    return true;
}

}  // namespace

// Only a regular file is taken; the open does not block, so a FIFO of the
// table's name cannot stop the load.
TableFile read_table(Table& t, const std::string& file, std::string* why) {
    auto failed = [&](const char* reason) {
        release(t);
        if (why) *why = reason;
        return TableFile::FAILED;
    };
    release(t);
    int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? TableFile::MISSING : failed("it cannot be opened");
    struct stat st;
    Header expected = header_of(t), found;
    const char* reason = nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        reason = "it is no regular file";
    else if (size_t(st.st_size) != HEADER + 2 * t.size)
        reason = "its size is wrong";
    else if (!read_all(fd, &found, HEADER))
        reason = "it cannot be read";
    else if (std::memcmp(&found, &expected, offsetof(Header, checksum)) != 0 || found.reserved2 != 0)
        reason = std::memcmp(found.magic, MAGIC, 4) == 0 && found.version != VERSION
                     ? "it has another format version"
                     : "its header is wrong";
    else if (!copy_entries(fd, t))
        reason = "it cannot be read";
    close(fd);
    if (reason) return failed(reason);
    if (checksum_of(t.data[0], t.data[1], t.size) != found.checksum) return failed("its checksum does not match");
    return TableFile::READ;
}

bool save_table(const Table& t, const std::string& file) {
    std::string tmp = file + ".tmp" + std::to_string(getpid());
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    Header h = header_of(t);
    h.checksum = checksum_of(t.data[0], t.data[1], t.size);
    bool ok = std::fwrite(&h, HEADER, 1, f) == 1 && std::fwrite(t.data[0], 1, t.size, f) == t.size &&
              std::fwrite(t.data[1], 1, t.size, f) == t.size;
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = std::rename(tmp.c_str(), file.c_str()) == 0;
    if (!ok) std::remove(tmp.c_str());
    return ok;
}

void unload_tables() {
    for (Table& t : all_tables()) release(t);
}

}  // namespace egbb
