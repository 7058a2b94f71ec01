// Retrograde generation of one table.
//
// Every position of the table gets a counter of its moves that stay in the
// table; moves that capture or promote lead to smaller tables, which are
// known, and are looked up at once. Then, ply by ply: the positions lost in
// k plies make every position with a move into them won in k + 1; the
// positions won in k plies count down the moves of their predecessors, and
// a predecessor whose last move is gone is lost in k + 1 (or later, when a
// capture holds out longer). Positions never reached are draws.
//
// Symmetric positions: an index stands for a whole class of positions, and
// a position equal to its own mirror image is reached by half as many (or
// twice as many) moves of the class as moves of the board. Counters hold
// twice the number of moves, and each predecessor found from a position f is
// counted 2 * stab(p) / stab(f), where stab is 2 for a position equal to its
// mirror image and 1 otherwise: the counts then agree with the board's.
//
// En passant: in tables with pawns of both colours a position right after a
// double step, where the other side can take en passant, is a state of its
// own (the same men, plus the capture). The stored table holds only the
// positions without that right.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "core.h"

namespace egbb {

namespace {

constexpr uint8_t NEVER_LOST = 255;  // a move that holds the draw (or better) leads out of the table

uint8_t load(const uint8_t& b) { return std::atomic_ref<const uint8_t>(b).load(std::memory_order_relaxed); }
void store(uint8_t& b, uint8_t v) { std::atomic_ref<uint8_t>(b).store(v, std::memory_order_relaxed); }

int king_of(int colour) { return colour == WHITE ? 0 : 1; }

uint64_t occupancy(const Table& t, const int* sq) {
    uint64_t occ = 0;
    for (int i = 0; i < t.men; ++i) occ |= 1ULL << sq[i];
    return occ;
}

int man_on(const Table& t, const int* sq, int square) {
    for (int i = 0; i < t.men; ++i)
        if (sq[i] == square) return i;
    return -1;
}

// The pawn of the side not to move that has just made a double step and can
// be taken en passant by a legal move of stm, or -1.
int en_passant_pawn(const Table& t, const int* sq, uint64_t occ, int stm) {
    int other = 1 - stm;
    int back = other == WHITE ? -8 : 8;
    for (int i = 2; i < t.men; ++i) {
        if (t.type[i] != PAWN || t.colour[i] != other) continue;
        int p = sq[i];
        if ((p >> 3) != (other == WHITE ? 3 : 4)) continue;
        if (occ >> (p + back) & 1 || occ >> (p + 2 * back) & 1) continue;
        for (int j = 2; j < t.men; ++j) {
            if (t.type[j] != PAWN || t.colour[j] != stm || (sq[j] >> 3) != (p >> 3)) continue;
            if (std::abs((sq[j] & 7) - (p & 7)) != 1) continue;
            int ns[MAX_MEN];
            std::copy(sq, sq + t.men, ns);
            ns[j] = p + back;
            uint64_t nocc = (occ & ~(1ULL << sq[j]) & ~(1ULL << p)) | 1ULL << (p + back);
            if (!attacked(t, ns, nocc, ns[king_of(stm)], other, i)) return i;
        }
    }
    return -1;
}

// Calls f(man, to, captured man or -1, promotion type or 0, double step)
// for every pseudo-legal move of side s.
template <class F>
void for_each_move(const Table& t, const int* sq, uint64_t occ, int s, F&& f) {
    const Attacks& a = attacks();
    uint64_t own = 0;
    for (int i = 0; i < t.men; ++i)
        if (t.colour[i] == s) own |= 1ULL << sq[i];
    for (int i = 0; i < t.men; ++i) {
        if (t.colour[i] != s) continue;
        int from = sq[i];
        auto target = [&](int to) { f(i, to, (occ >> to & 1) ? man_on(t, sq, to) : -1, 0, false); };
        switch (t.type[i]) {
        case KING:
        case KNIGHT:
            for (uint64_t m = (t.type[i] == KING ? a.king[from] : a.knight[from]) & ~own; m; m &= m - 1)
                target(__builtin_ctzll(m));
            break;
        case PAWN: {
            int up = s == WHITE ? 8 : -8;
            int last = s == WHITE ? 7 : 0;
            auto pawn_to = [&](int to, int captured) {
                if ((to >> 3) == last)
                    for (int p = QUEEN; p <= KNIGHT; ++p) f(i, to, captured, p, false);
                else
                    f(i, to, captured, 0, false);
            };
            int to = from + up;
            if (!(occ >> to & 1)) {
                pawn_to(to, -1);
                if ((from >> 3) == (s == WHITE ? 1 : 6) && !(occ >> (to + up) & 1)) f(i, to + up, -1, 0, true);
            }
            for (uint64_t m = a.pawn[s][from] & occ & ~own; m; m &= m - 1) {
                int c = __builtin_ctzll(m);
                pawn_to(c, man_on(t, sq, c));
            }
            break;
        }
        default: {
            int d0 = t.type[i] == BISHOP ? 4 : 0, d1 = t.type[i] == ROOK ? 4 : 8;
            for (int d = d0; d < d1; ++d)
                for (const int8_t* r = a.ray[d][from]; *r >= 0; ++r) {
                    if (own >> *r & 1) break;
                    target(*r);
                    if (occ >> *r & 1) break;
                }
        }
        }
    }
}

struct Generator {
    Table& t;
    int threads;
    int states;  // 1, or 2 with en passant states
    uint64_t n;
    std::vector<uint8_t> val, cnt, ext;
    std::atomic<int> max_pending{0};
    std::atomic<bool> failed{false};

    Generator(Table& table, int thread_count)
        : t(table), threads(thread_count), states(table.ep ? 2 : 1), n(table.size) {
        size_t total = size_t(2 * states) * n;
        val.assign(total, 0);
        cnt.assign(total, 0);
        ext.assign(total, NEVER_LOST);
    }

    size_t state(int side, int ep, uint64_t index) const { return size_t((side * states + ep) * n + index); }

    template <class F>
    void parallel(F&& body) {
        std::atomic<uint64_t> next{0};
        const uint64_t total = uint64_t(2 * states) * n, chunk = 1 << 14;
        auto work = [&] {
            for (uint64_t begin; (begin = next.fetch_add(chunk)) < total;)
                for (uint64_t s = begin; s < std::min(total, begin + chunk); ++s) body(s);
        };
        std::vector<std::thread> pool;
        try {
            for (int i = 1; i < threads; ++i) pool.emplace_back(work);
        } catch (const std::system_error&) {
            // No more threads to be had: those started share the work.
        }
        work();
        for (std::thread& th : pool) th.join();
    }

    void split(uint64_t s, int& side, int& ep, uint64_t& index) const {
        index = s % n;
        ep = int(s / n) % states;
        side = int(s / n) / states;
    }

    // A legal position of the table with side to move `side` (and, for an
    // en passant state, the right to take); sets sq and occ.
    bool legal(int side, int ep, uint64_t index, int* sq, uint64_t& occ) const {
        decode_index(t, index, sq);
        occ = occupancy(t, sq);
        if (__builtin_popcountll(occ) != t.men) return false;
        int stab;
        if (canonical_index(t, sq, &stab) != index) return false;
        if (attacked(t, sq, occ, sq[king_of(1 - side)], side, -1)) return false;
        if (ep && en_passant_pawn(t, sq, occ, side) < 0) return false;
        return true;
    }

    // The value of a move out of the table for the side that makes it.
    uint8_t outside(const int* ns, int mover, int captured, int promoted, int side) {
        int type[MAX_MEN], colour[MAX_MEN], sq[MAX_MEN], m = 0;
        for (int j = 0; j < t.men; ++j) {
            if (j == captured) continue;
            type[m] = j == mover && promoted ? promoted : t.type[j];
            colour[m] = t.colour[j];
            sq[m++] = ns[j];
        }
        int b = probe_men(m, type, colour, sq, 1 - side);
        if (b < 0) {
            failed = true;
            return 0;
        }
        return b == 0 ? 0 : uint8_t(b + 1);  // the other side's d plies are our d + 1
    }

    void initialise(uint64_t s) {
        int side, ep;
        uint64_t index;
        split(s, side, ep, index);
        int sq[MAX_MEN];
        uint64_t occ;
        if (!legal(side, ep, index, sq, occ)) return;
        int inside = 0, legal_moves = 0;
        uint8_t win = 0, loss = 0;
        bool holds = false;
        auto count = [&](int i, int to, int captured, int promoted, bool) {
            int ns[MAX_MEN];
            std::copy(sq, sq + t.men, ns);
            ns[i] = to;
            uint64_t nocc = (occ & ~(1ULL << sq[i])) | 1ULL << to;
            if (attacked(t, ns, nocc, ns[king_of(side)], 1 - side, captured)) return;
            ++legal_moves;
            if (captured < 0 && !promoted) {
                ++inside;
                return;
            }
            uint8_t v = outside(ns, i, captured, promoted, side);
            if (v == 0)
                holds = true;
            else if (v % 2 == 0)  // even entry: odd plies, a win
                win = win ? std::min(win, v) : v;
            else
                loss = std::max(loss, v);
        };
        for_each_move(t, sq, occ, side, count);
        if (ep) {
            int i = en_passant_pawn(t, sq, occ, side), back = side == WHITE ? 8 : -8;
            for (int j = 2; j < t.men; ++j)
                if (t.type[j] == PAWN && t.colour[j] == side && (sq[j] >> 3) == (sq[i] >> 3) &&
                    std::abs((sq[j] & 7) - (sq[i] & 7)) == 1) {
                    int ns[MAX_MEN];
                    std::copy(sq, sq + t.men, ns);
                    ns[j] = sq[i] + back;
                    uint64_t nocc = (occ & ~(1ULL << sq[j]) & ~(1ULL << sq[i])) | 1ULL << ns[j];
                    if (attacked(t, ns, nocc, ns[king_of(side)], 1 - side, i)) continue;
                    ++legal_moves;
                    int type[MAX_MEN], colour[MAX_MEN], rest[MAX_MEN], m = 0;
                    for (int k = 0; k < t.men; ++k)
                        if (k != i) type[m] = t.type[k], colour[m] = t.colour[k], rest[m++] = ns[k];
                    int b = probe_men(m, type, colour, rest, 1 - side);
                    uint8_t v = b <= 0 ? 0 : uint8_t(b + 1);
                    if (b < 0) failed = true;
                    if (v == 0)
                        holds = true;
                    else if (v % 2 == 0)
                        win = win ? std::min(win, v) : v;
                    else
                        loss = std::max(loss, v);
                }
        }
        size_t at = size_t(s);
        if (legal_moves == 0) {
            if (attacked(t, sq, occ, sq[king_of(side)], 1 - side, -1)) val[at] = 1;  // checkmated
            return;                                                                  // else stalemate
        }
        cnt[at] = uint8_t(2 * inside);
        ext[at] = holds ? NEVER_LOST : loss;
        uint8_t v = 0;
        if (win)
            v = win;
        else if (inside == 0 && !holds)
            v = loss;
        if (v) {
            val[at] = v;
            for (int m = max_pending.load(); v > m && !max_pending.compare_exchange_weak(m, v);) {
            }
        }
        if (ext[at] != NEVER_LOST) {
            for (int m = max_pending.load(); ext[at] > m && !max_pending.compare_exchange_weak(m, ext[at]);) {
            }
        }
    }

    // Predecessor q (side `side` to move) of a position decided in k plies.
    void reach(int side, const int* q, int k, int stab_f) {
        int stab_p;
        uint64_t index = canonical_index(t, q, &stab_p);
        uint8_t amount = uint8_t(2 * stab_p / stab_f);
        touch(state(side, 0, index), k, amount);
        if (t.ep && en_passant_pawn(t, q, occupancy(t, q), side) >= 0) touch(state(side, 1, index), k, amount);
    }

    void touch(size_t at, int k, uint8_t amount) {
        if (k % 2 == 0) {  // a move into a lost position: won in k + 1
            uint8_t cur = load(val[at]);
            if (cur == 0 || cur > k + 2) store(val[at], uint8_t(k + 2));
            return;
        }
        if (load(val[at]) != 0) return;
        uint8_t old = std::atomic_ref<uint8_t>(cnt[at]).fetch_sub(amount, std::memory_order_relaxed);
        if (old < amount) {
            failed = true;
        } else if (old == amount && ext[at] != NEVER_LOST) {
            store(val[at], uint8_t(std::max<int>(k + 2, ext[at])));
        }
    }

    void retreat(uint64_t s, int k) {
        int side, ep;
        uint64_t index;
        split(s, side, ep, index);
        int sq[MAX_MEN];
        decode_index(t, index, sq);
        uint64_t occ = occupancy(t, sq);
        int stab_f;
        canonical_index(t, sq, &stab_f);
        int mover = 1 - side;
        int back = mover == WHITE ? -8 : 8;
        int ep_pawn = t.ep ? en_passant_pawn(t, sq, occ, side) : -1;
        int q[MAX_MEN];
        std::copy(sq, sq + t.men, q);
        auto from = [&](int i, int square) {
            q[i] = square;
            uint64_t qocc = (occ & ~(1ULL << sq[i])) | 1ULL << square;
            if (!attacked(t, q, qocc, q[king_of(side)], mover, -1)) reach(mover, q, k, stab_f);
            q[i] = sq[i];
        };
        if (ep) {  // reached only by the double step
            from(ep_pawn, sq[ep_pawn] + 2 * back);
            return;
        }
        const Attacks& a = attacks();
        for (int i = 0; i < t.men; ++i) {
            if (t.colour[i] != mover) continue;
            int at = sq[i];
            switch (t.type[i]) {
            case KING:
            case KNIGHT:
                for (uint64_t m = (t.type[i] == KING ? a.king[at] : a.knight[at]) & ~occ; m; m &= m - 1)
                    from(i, __builtin_ctzll(m));
                break;
            case PAWN: {
                int rank = mover == WHITE ? at >> 3 : 7 - (at >> 3);
                if (rank >= 2 && !(occ >> (at + back) & 1)) {
                    from(i, at + back);
                    if (rank == 3 && !(occ >> (at + 2 * back) & 1) && i != ep_pawn) from(i, at + 2 * back);
                }
                break;
            }
            default: {
                int d0 = t.type[i] == BISHOP ? 4 : 0, d1 = t.type[i] == ROOK ? 4 : 8;
                for (int d = d0; d < d1; ++d)
                    for (const int8_t* r = a.ray[d][at]; *r >= 0 && !(occ >> *r & 1); ++r) from(i, *r);
            }
            }
        }
    }

    bool run() {
        parallel([&](uint64_t s) { initialise(s); });
        for (int k = 0;; ++k) {
            if (k + 2 > MAX_ENTRY) return false;
            std::atomic<uint64_t> found{0};
            parallel([&](uint64_t s) {
                if (load(val[size_t(s)]) == k + 1) {
                    found.fetch_add(1, std::memory_order_relaxed);
                    retreat(s, k);
                }
            });
            if (found == 0 && k + 1 >= max_pending) break;
        }
        t.owned.resize(2 * n);
        for (int side = 0; side < 2; ++side)
            std::copy(val.begin() + std::ptrdiff_t(state(side, 0, 0)), val.begin() + std::ptrdiff_t(state(side, 0, 0) + n),
                      t.owned.begin() + std::ptrdiff_t(side * n));
        t.data[0] = t.owned.data();
        t.data[1] = t.owned.data() + n;
        return !failed;
    }
};

}  // namespace

bool generate_table(Table& t, int threads) {
    Generator g(t, std::max(1, threads));
    if (g.run()) return true;
    t.owned.clear();
    t.data[0] = t.data[1] = nullptr;
    return false;
}

}  // namespace egbb
