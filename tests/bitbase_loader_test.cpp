// The bitbase loader: the library's file name and loading the library
// built beside the engine (with links to the set-up's tables).
#include <gtest/gtest.h>

#include <string>

#include "bitbase/bitbase.h"

struct LibraryNameCase {
    const char* directory;
    const char* expected;
};

TEST(BitbaseLoader, LibraryNameGetsTheRightSeparator) {
    const LibraryNameCase cases[] = {
        {"./egbb", "./egbb/egbbso64.so"},
        {"./egbb/", "./egbb/egbbso64.so"},
        {"C:\\egbb", "C:\\egbb\\egbbso64.so"},
        {"C:\\egbb\\", "C:\\egbb\\egbbso64.so"},
        {"a\\b/c", "a\\b/c\\egbbso64.so"},  // a backslash anywhere decides
        {"", "egbbso64.so"},
    };
    for (const LibraryNameCase& c : cases) {
        char name[256];
        ASSERT_TRUE(bitbase_library_name(c.directory, name)) << c.directory;
        EXPECT_STREQ(name, c.expected);
    }
}

TEST(BitbaseLoader, LibraryNameThatDoesNotFitIsRefused) {
    char name[256];
    std::string fits(255 - 11 - 1, 'd');  // directory, separator and file name: 255 characters
    ASSERT_TRUE(bitbase_library_name(fits.c_str(), name));
    EXPECT_EQ(std::string(name).size(), 255u);
    EXPECT_FALSE(bitbase_library_name((fits + "d").c_str(), name));
    EXPECT_FALSE(bitbase_library_name(std::string(300, 'd').c_str(), name));
}

TEST(BitbaseLoader, LoadsTheLibrary) {
    testing::internal::CaptureStdout();
    int missing = load_bitbases("/nonexistent/egbb/", 4 << 20);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "EgbbProbe not Loaded!\n");
    EXPECT_EQ(missing, 0);

    testing::internal::CaptureStdout();
    ASSERT_EQ(load_bitbases(EGBB_LIBRARY_DIR, 4 << 20), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(egbb_probe, nullptr);
    EXPECT_EQ(egbb_probe(0, 4, 60, 0, 0, 0, 0, 0, 0), 0);                  // bare kings
    EXPECT_EQ(egbb_probe(0, 4, 60, 2, 3, 0, 0, 0, 0), 10000 - 40 * 15);    // KQK, mate in 8
    EXPECT_EQ(egbb_probe(0, 4, 12, 0, 0, 0, 0, 0, 0), 99999);              // kings side by side
}
