// The book through the engine binary: start-up with damaged and hostile
// book files, and the "book", "build" and "merge" commands.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "book_test_fixture.h"
#include "harness/book_test_util.h"
#include "transcript_util.h"

using transcript::RunFolder;
using transcript::run_morvane;
using transcript::Transcript;

namespace {

// Kept without its line end, so the same text serves the search over the raw output and has_line.
const char* const TABLE_HEADER = "  Move   Played     +        -        =     Learn  Sortv";

}  // namespace

// Every case gets a folder of its own, so no book file is carried from one start to the next.
// Whatever lies in book.dat, the engine has to take all the commands and leave through "quit" with
// status 0.
TEST(BookEngine, HostileBookFilesNeverStopStartUp) {
    std::mt19937 rng(17);
    std::string junk(777, '\0');
    for (char& c : junk) c = char(rng());
    // The strings holding zero bytes are given a length, because a plain C string would end at the
    // first zero. The fourth case promises two White entries, 32 bytes, but only 20 follow its
    // header. "dir" is a marker and not file content.
    const std::string cases[] = {"", "\x05", std::string(8, '\x7f'), std::string("\2\0\0\0\0\0\0\0", 8) + junk.substr(0, 20), junk, "dir"};
    for (const std::string& bytes : cases) {
        RunFolder run;
        if (bytes == "dir")
            std::filesystem::create_directory(run.path() / "book.dat");
        else
            run.write("book.dat", bytes);
        // The first listing meets the state left by start-up, the second the state after "book on"
        // has tried the file again. Neither may print a table.
        Transcript t = run_morvane(run, "book\nbook on\nbook\nbook off\nquit\n");
        EXPECT_EQ(t.status, 0) << t.out << t.err;
        EXPECT_TRUE(t.clean()) << t.err;
        EXPECT_EQ(t.out.find(TABLE_HEADER), std::string::npos) << t.out;
        EXPECT_TRUE(t.has_line("Bye Bye")) << t.out;
    }
}

TEST(BookEngine, BuildMergeAndListThroughCommands) {
    RunFolder run;
    run.write("games.pgn", book_test::read_file(std::string(TEST_DATA_DIR) + "/book_games.pgn"));
    // The order matters: the first merge reads the books the two builds write. The last three
    // commands before "quit" must each be refused with a message, and the engine must go on to the
    // next.
    Transcript t = run_morvane(run,
                               "build games.pgn white.bin 5000 12 white\n"
                               "build games.pgn book.dat 5000 12 both\n"
                               "merge white.bin book.dat merged.bin 1 0.5\n"
                               "merge white.bin book.dat white.bin 1 1\n"
                               "merge white.bin book.dat merged.bin -1 1\n"
                               "build games.pgn bad.bin -1 12 both\n"
                               "quit\n");
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_TRUE(t.clean()) << t.err;
    EXPECT_TRUE(t.has_line("The result white.bin is one of the books to merge")) << t.out;
    EXPECT_TRUE(t.has_line("Merge weights must be numbers from 0 to 65535")) << t.out;
    EXPECT_TRUE(t.has_line("Cannot build a book of -1 entries")) << t.out;
    // The refused build must not leave even an empty output file.
    EXPECT_FALSE(run.exists("bad.bin"));
    book_test::BookImage white, both, merged;
    ASSERT_TRUE(book_test::read_book_image((run.path() / "white.bin").string(), white));
    ASSERT_TRUE(book_test::read_book_image((run.path() / "book.dat").string(), both));
    ASSERT_TRUE(book_test::read_book_image((run.path() / "merged.bin").string(), merged));
    EXPECT_TRUE(white.black.empty());
    // Both books come from the same games with the same limits, so their White sections are
    // equally long. Merging them adds no new key, and the merged sections keep the sizes of the
    // two-sided book.
    EXPECT_EQ(white.white.size(), both.white.size());
    EXPECT_EQ(merged.white.size(), both.white.size());
    EXPECT_EQ(merged.black.size(), both.black.size());
    // The merge reports White positions first, then Black ones, hence the 0 for a book built for
    // White alone.
    EXPECT_TRUE(t.has_line(std::to_string(white.white.size()) + " 0 positions from white.bin")) << t.out;

    // The book written as book.dat is the one the next start-up opens.
    t = run_morvane(run, "book\nquit\n");
    EXPECT_TRUE(t.clean()) << t.err;
    EXPECT_TRUE(t.has_line(TABLE_HEADER)) << t.out;
    EXPECT_NE(t.out.find(" e2-e4 "), std::string::npos) << t.out;
    // book.dat still lies in the folder, so it is the switch that keeps the table away.
    t = run_morvane(run, "book off\nbook\nquit\n");
    EXPECT_FALSE(t.has_line(TABLE_HEADER)) << t.out;
}
