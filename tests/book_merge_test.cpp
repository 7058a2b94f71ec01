// Merging books: counts and weights, order of the result, and the inputs
// and arguments that stop a merge before it writes anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>

#include "book/book.h"
#include "harness/book_test_util.h"
#include "tests/support/captured_output.h"

using namespace book_test;

namespace {

using test_support::captured;

// Compares all five stored fields, so a merge that gets the counts right but learn wrong still
// fails.
bool same_entry(const BookEntry& a, const BookEntry& b) {
    return a.key == b.key && a.wins == b.wins && a.losses == b.losses && a.draws == b.draws &&
           a.learn == b.learn;
}

// Neighbours must rise strictly, so a key that both inputs hold and the result lists twice fails
// here. Sections of no or one entry pass.
bool sorted_unique(const std::vector<BookEntry>& v) {
    for (size_t i = 1; i < v.size(); i++)
        if (!(v[i - 1].key < v[i].key)) return false;
    return true;
}

// A sorted book of random keys drawn from a small range, so that two such
// books share many keys; high bits set on some keys test unsigned order.
BookImage random_book(std::mt19937_64& rng, int n) {
    BookImage b;
    for (auto* section : {&b.white, &b.black}) {
        std::map<uint64_t, BookEntry> m;
        // Repeats draws until n different keys are there, since a repeated key only overwrites its
        // entry. n must not exceed 400, the number of keys that can be drawn, or the loop would
        // never end; the largest size used here is 210.
        while (int(m.size()) < n) {
            // The multiplier is odd, so the 400 factors give 400 different keys modulo 2^64,
            // spread over the whole unsigned range. Every book draws from this same set, which is
            // why two books overlap.
            uint64_t key = (rng() % 400) * 0x9E3779B97F4A7C15ull;
            m[key] = entry(key, int(rng() % 50), int(rng() % 50), int(rng() % 50), int(rng() % 300));
        }
        // A std::map runs through its keys in ascending unsigned order, so the section comes out
        // sorted.
        for (auto& kv : m) section->push_back(kv.second);
    }
    return b;
}

}  // namespace

// The same file may serve as both inputs; only the result has to be a different file. Every key is
// shared, so the result has as many entries as the input.
TEST(BookMerge, MergingABookWithItselfDoublesEverything) {
    ScratchFolder folder;
    std::mt19937_64 rng(1);
    BookImage a = random_book(rng, 120);
    write_file("a.bin", book_bytes(a));
    std::string out = captured([] { EXPECT_TRUE(merge_books("a.bin", "a.bin", "r.bin", 1, 1)); });
    EXPECT_EQ(out,
              "Merging...\n120 120 positions from a.bin\n120 120 positions from a.bin\n"
              "120 120 positions  to  r.bin\nFinished\n");
    BookImage r;
    ASSERT_TRUE(read_book_image("r.bin", r));
    ASSERT_EQ(r.white.size(), a.white.size());
    ASSERT_EQ(r.black.size(), a.black.size());
    for (int side = 0; side < 2; side++) {
        const auto& in = side ? a.black : a.white;
        const auto& res = side ? r.black : r.white;
        for (size_t i = 0; i < in.size(); i++) {
            // Counts stay below 50 and learn below 300, so the doubled values, at most 98 and 598,
            // fit in 16 bits and nothing wraps.
            BookEntry doubled = entry(in[i].key, 2 * in[i].wins, 2 * in[i].losses, 2 * in[i].draws,
                                      2 * in[i].learn);
            EXPECT_TRUE(same_entry(res[i], doubled)) << "side " << side << " entry " << i;
        }
    }
}

TEST(BookMerge, WeightsCountsAndOrder) {
    ScratchFolder folder;
    // Both sections of both books, with keys on either side of 2^63.
    const uint64_t k1 = 5, k2 = 0x8000000000000001ull, k3 = 0xFFFFFFFFFFFFFFF0ull;
    // In the White sections k3 is in both books, while k1 and k2 are each in one, so both adding
    // and copying are exercised.
    BookImage a, b;
    a.white = {entry(k1, 1, 2, 3, 101), entry(k3, 60000, 0, 0, 60000)};
    b.white = {entry(k2, 4, 5, 6, 100), entry(k3, 10000, 1, 1, 7)};
    a.black = {entry(k2, 1, 0, 0, 100)};
    // An empty section on one side means that the other side's entry has to be carried over alone.
    b.black = {};
    write_file("a.bin", book_bytes(a));
    write_file("b.bin", book_bytes(b));

    // Weights act on learn only; wins, losses and draws are added as they are. Sums are kept
    // modulo 65536: 60000 + 10000 wins become 4464. As 65535 equals -1 in that arithmetic, learn
    // 101 with weight 65535 becomes 65536 - 101 = 65435.
    struct WeightCase {
        double w1, w2;
        BookImage expected;
    } cases[] = {
        // 0.5 * 101 truncates to 50; 0.5 * 60000 + 2 * 7 on the shared key.
        {0.5, 2, {{entry(k1, 1, 2, 3, 50), entry(k2, 4, 5, 6, 200), entry(k3, 70000 % 65536, 1, 1, 30014)},
                  {entry(k2, 1, 0, 0, 50)}}},
        // Weight 0 keeps the second book's moves, with no weight.
        {1, 0, {{entry(k1, 1, 2, 3, 101), entry(k2, 4, 5, 6, 0), entry(k3, 4464, 1, 1, 60000)},
                {entry(k2, 1, 0, 0, 100)}}},
        // Weighted values are kept to 16 bits: 65535 * 101 = 6619035.
        {65535, 2, {{entry(k1, 1, 2, 3, 6619035 % 65536), entry(k2, 4, 5, 6, 200),
                     entry(k3, 4464, 1, 1, (65535LL * 60000 + 14) % 65536)},
                    {entry(k2, 1, 0, 0, 6553500 % 65536)}}},
    };
    for (const WeightCase& c : cases) {
        SCOPED_TRACE("weights " + std::to_string(c.w1) + " " + std::to_string(c.w2));
        std::string out = captured([&] { EXPECT_TRUE(merge_books("a.bin", "b.bin", "r.bin", c.w1, c.w2)); });
        // The counts do not depend on the weights: a book with weight 0 still adds its positions.
        // White has 2 + 2 entries with k3 shared, hence 3.
        EXPECT_EQ(out,
                  "Merging...\n2 1 positions from a.bin\n2 0 positions from b.bin\n"
                  "3 1 positions  to  r.bin\nFinished\n");
        BookImage r;
        ASSERT_TRUE(read_book_image("r.bin", r));
        // The sizes are asserted first because the loops below index the expected sections by the
        // size of the result.
        ASSERT_EQ(r.white.size(), c.expected.white.size());
        ASSERT_EQ(r.black.size(), c.expected.black.size());
        for (size_t i = 0; i < r.white.size(); i++)
            EXPECT_TRUE(same_entry(r.white[i], c.expected.white[i])) << "white " << i << " learn " << r.white[i].learn;
        for (size_t i = 0; i < r.black.size(); i++)
            EXPECT_TRUE(same_entry(r.black[i], c.expected.black[i])) << "black " << i << " learn " << r.black[i].learn;
    }
}

// Rebuilds the expected result with a map, apart from the merge code, and compares entry by entry.
TEST(BookMerge, ResultIsTheSortedUnionOfTheInputs) {
    ScratchFolder folder;
    std::mt19937_64 rng(7);
    for (int round = 0; round < 5; round++) {
        // Book a grows from 50 to 210 entries per section while b shrinks from 200 to 80, so each
        // input is the longer one in some rounds.
        BookImage a = random_book(rng, 50 + 40 * round), b = random_book(rng, 200 - 30 * round);
        write_file("a.bin", book_bytes(a));
        write_file("b.bin", book_bytes(b));
        captured([] { EXPECT_TRUE(merge_books("a.bin", "b.bin", "r.bin", 1, 1)); });
        BookImage r;
        ASSERT_TRUE(read_book_image("r.bin", r));
        for (int side = 0; side < 2; side++) {
            std::map<uint64_t, BookEntry> sum;
            for (const BookImage* in : {&a, &b})
                for (const BookEntry& e : side ? in->black : in->white) {
                    auto it = sum.find(e.key);
                    if (it == sum.end()) {
                        // The first entry seen for a key is taken whole; a second one, from the
                        // other book, is added to it below. With weights 1 and 1 learn adds up
                        // like the counts.
                        sum[e.key] = e;
                        continue;
                    }
                    BookEntry& s = it->second;
                    s = entry(e.key, s.wins + e.wins, s.losses + e.losses, s.draws + e.draws, s.learn + e.learn);
                }
            const auto& res = side ? r.black : r.white;
            EXPECT_TRUE(sorted_unique(res));
            ASSERT_EQ(res.size(), sum.size());
            size_t i = 0;
            // The map yields its keys in ascending order, so the i-th result entry belongs to the
            // i-th key.
            for (auto& kv : sum) EXPECT_TRUE(same_entry(res[i++], kv.second));
        }
    }
}

TEST(BookMerge, RefusalsLeaveTheResultUntouched) {
    ScratchFolder folder;
    std::mt19937_64 rng(3);
    const std::string good = book_bytes(random_book(rng, 10));
    write_file("a.bin", good);
    write_file("b.bin", good);
    // One byte short, the last entry is incomplete although the header still counts it.
    write_file("damaged.bin", good.substr(0, good.size() - 1));
    write_file("empty.bin", "");
    // The folder is tried both as an input that cannot be read and as a result that cannot be
    // created.
    std::filesystem::create_directory("folder");
    write_file("r.bin", "old result");
    // NaN compares false with every number, so a range check asking only "below 0 or above 65535"
    // would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One call and the exact text it must print. The result "./b.bin" is another spelling of an
    // input, so comparing names as text would not be enough to recognise it.
    struct Refusal {
        const char *b1, *b2, *result;
        double w1, w2;
        const char* message;
    } cases[] = {
        {"a.bin", "b.bin", "a.bin", 1, 1, "The result a.bin is one of the books to merge\n"},
        {"a.bin", "b.bin", "./b.bin", 1, 1, "The result ./b.bin is one of the books to merge\n"},
        {"a.bin", "b.bin", "r.bin", -1, 1, "Merge weights must be numbers from 0 to 65535\n"},
        {"a.bin", "b.bin", "r.bin", 1, nan, "Merge weights must be numbers from 0 to 65535\n"},
        {"a.bin", "b.bin", "r.bin", 1e9, 1, "Merge weights must be numbers from 0 to 65535\n"},
        {"a.bin", "b.bin", "r.bin", inf, 1, "Merge weights must be numbers from 0 to 65535\n"},
        {"a.bin", "b.bin", "r.bin", 1, 65535.5, "Merge weights must be numbers from 0 to 65535\n"},
        {"missing.bin", "b.bin", "r.bin", 1, 1, "Cannot open book missing.bin\n"},
        {"a.bin", "folder", "r.bin", 1, 1, "Cannot open book folder\n"},
        {"a.bin", "damaged.bin", "r.bin", 1, 1, "Book damaged.bin is damaged\n"},
        {"empty.bin", "a.bin", "r.bin", 1, 1, "Book empty.bin is damaged\n"},
        {"a.bin", "b.bin", "folder", 1, 1, "Cannot create folder\n"},
        {"a.bin", "b.bin", "no/such/r.bin", 1, 1, "Cannot create no/such/r.bin\n"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(std::string(c.b1) + " " + c.b2 + " " + c.result);
        // Starts as true, so the expected false can only come from the call.
        bool ok = true;
        std::string out = captured([&] { ok = merge_books(c.b1, c.b2, c.result, c.w1, c.w2); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(out, c.message);
        // r.bin holds no valid book on purpose: any writing to it before the refusal would change
        // this text.
        EXPECT_EQ(read_file("r.bin"), "old result");
        EXPECT_TRUE(read_file("a.bin") == good);
        EXPECT_TRUE(read_file("b.bin") == good);
        // The six are a.bin, b.bin, damaged.bin, empty.bin, r.bin and the folder; {} is the end
        // iterator. Adding a file to the set-up changes this number.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 6)
            << "a temporary file was left behind";
    }
    // Weights at the ends of the range are taken.
    captured([] { EXPECT_TRUE(merge_books("a.bin", "b.bin", "r.bin", 0, 65535)); });
}

TEST(BookMerge, HostileInputsNeverCrash) {
    ScratchFolder folder;
    std::mt19937 rng(9);
    for (int round = 0; round < 20; round++) {
        // Random sizes and bytes, sometimes with a header that fits.
        std::string bytes(rng() % 200, '\0');
        for (char& c : bytes) c = char(rng());
        // In odd rounds the header is made to fit the size, so the merge gets past the size check
        // to the random entries. 150 bytes leave room for (150 - 8) / 16 = 8 entries, split at
        // random between White and Black; the 14 bytes left over trail behind.
        if (round % 2 && bytes.size() >= 8) {
            uint32_t n = uint32_t((bytes.size() - 8) / 16);
            uint32_t w = n ? rng() % (n + 1) : 0;
            // Writes both counts low byte first, White in bytes 0 to 3 and Black in 4 to 7: a
            // count of 5 becomes 5, 0, 0, 0.
            for (int i = 0; i < 4; i++) bytes[i] = char(w >> (8 * i)), bytes[4 + i] = char((n - w) >> (8 * i));
        }
        write_file("x.bin", bytes);
        bool ok = false;
        captured([&] { ok = merge_books("x.bin", "x.bin", "r.bin", 1, 1); });
        BookImage r;
        // Either answer of the merge is accepted, but a reported success must leave a result that
        // reads back as a book. After a refusal both sides are false.
        EXPECT_EQ(ok, read_book_image("r.bin", r) && ok);
        // Without this a later round could read the result of an earlier one. Removing a file that
        // does not exist is no error here.
        std::filesystem::remove("r.bin");
    }
}
