// Speed of "build": random legal games written in SAN are built into a book
// with a buffer of 1,000,000 entries per side. For comparison it times a
// linear search of the buffer for the same positions in the same order
// (the simple way to look a position up) on growing shares of the games,
// and extrapolates it, since its cost grows with the square of the count.
//
//   book_build [games] [half_plies]     (defaults 10000 and 60)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "book/book.h"
#include "harness/book_test_util.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Looks each key up by scanning the buffer from its start, appending the
// missing ones; returns the fill.
size_t linear_fill(const std::vector<uint64_t>& keys, size_t n) {
    std::vector<uint64_t> buffer;
    buffer.reserve(n);
    for (size_t i = 0; i < n; i++) {
        size_t j = 0;
        while (j < buffer.size() && buffer[j] != keys[i]) j++;
        if (j == buffer.size()) buffer.push_back(keys[i]);
    }
    return buffer.size();
}

}  // namespace

int main(int argc, char** argv) {
    const int games = argc > 1 ? atoi(argv[1]) : 10000;
    const int half_plies = argc > 2 ? atoi(argv[2]) : 60;
    const int entries = 1000000;
    book_test::ensure_board_ready();
    book_test::ScratchFolder folder;

    // The games, and the keys the build will look up, side by side.
    auto start = std::chrono::steady_clock::now();
    std::mt19937 rng(1);
    static Searcher s;
    std::string pgn;
    std::vector<uint64_t> keys[2];
    long half_moves = 0;
    for (int g = 0; g < games; g++) {
        pgn += book_test::random_game(s, rng, 40 + int(rng() % 120));
        // Replay the game's first half-moves for the keys.
        int n = s.hply;
        half_moves += n;
        std::vector<Move> line(n);
        for (int i = n - 1; i >= 0; i--) {
            line[i] = s.hstack[i].move;
        }
        s.new_position();
        for (int i = 0; i < n && i + 1 < half_plies; i++) {
            int mover = s.player;
            s.make_move(line[i]);
            keys[mover].push_back(s.hash_key);
        }
    }
    book_test::write_file("games.pgn", pgn);
    printf("games %d, half-moves %ld, recorded moves %zu, generated in %.2f s\n", games, half_moves,
           keys[0].size() + keys[1].size(), seconds_since(start));

    // The build, with its per-game progress lines kept off the console.
    fflush(stdout);
    int console = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    start = std::chrono::steady_clock::now();
    bool ok = build_book("games.pgn", "book.bin", entries, half_plies, 2);
    double build_time = seconds_since(start);
    fflush(stdout);
    dup2(console, 1);
    close(null);
    close(console);
    book_test::BookImage image;
    if (!ok || !book_test::read_book_image("book.bin", image)) {
        printf("build failed\n");
        return 1;
    }
    printf("build: %.2f s for %zu + %zu positions (buffer %d entries per side)\n", build_time,
           image.white.size(), image.black.size(), entries);

    // Linear lookups on a growing share of the games.
    double last = 0, share = 0;
    for (int part = 16; part >= 2; part /= 2) {
        start = std::chrono::steady_clock::now();
        size_t fill = 0;
        for (const auto& k : keys) fill += linear_fill(k, k.size() / part);
        last = seconds_since(start);
        share = 1.0 / part;
        printf("linear lookup, 1/%d of the games: %.2f s (%zu positions)\n", part, last, fill);
    }
    printf("linear lookup, all games (extrapolated): %.0f s\n", last / (share * share));
    return 0;
}
