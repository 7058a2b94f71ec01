// The bitbase library's table files: what the load takes for a table (only
// regular files with the table's header and checksum), files changed under
// a library that has loaded them, and the threads that make a missing one.
// Each test loads a folder of its own, with links to the set-up's tables and
// copies of the ones it changes, and ends with every table loaded and right,
// as the other tests of the process expect.
#include <gtest/gtest.h>

#include <sched.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/captured_output.h"
#include "support/egbb_library.h"
#include "transcript_util.h"

using test_support::EgbbLibrary;
namespace fs = std::filesystem;

namespace {

// A folder holding links to the set-up's tables, and copies of the named
// ones (which a test may then damage).
class TableFolder {
public:
    explicit TableFolder(const std::vector<std::string>& copies = {}) {
        char name[] = "/tmp/morvane_egbb_XXXXXX";
        EXPECT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        for (const fs::directory_entry& e : fs::directory_iterator(EGBB_TABLES_DIR)) {
            if (e.path().extension() != ".mvb") continue;
            std::string table = e.path().stem();
            bool copy = false;
            for (const std::string& c : copies) copy |= c == table;
            if (copy)
                fs::copy_file(e.path(), file(table));
            else
                fs::create_symlink(e.path(), file(table));
        }
    }
    ~TableFolder() { fs::remove_all(dir_); }
    const std::string& path() const { return dir_; }
    std::string file(const std::string& table) const { return dir_ + "/" + table + ".mvb"; }

private:
    std::string dir_;
};

// Every answer of a table of a king and one piece against a king ("kqk"):
// both sides to move, all squares.
std::vector<int> answers(const EgbbLibrary& lib, const std::string& table) {
    const int piece = int(std::string(" kqrbnp").find(table[1]));
    std::vector<int> v;
    for (int stm = 0; stm < 2; ++stm)
        for (int wk = 0; wk < 64; ++wk)
            for (int bk = 0; bk < 64; ++bk)
                for (int s = 0; s < 64; ++s) v.push_back(lib.probe(stm, wk, bk, piece, s));
    return v;
}

std::string read_file(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

// A file of the right size and header whose entries are not the table's
// fails its checksum: one line names it, and the table is made anew (and
// taken at the next load). A file of the format before the checksum goes
// the same way. (KNK is all draws, and the quickest to make anew.)
TEST(EgbbFiles, DamagedTablesAreNamedAndMadeAnew) {
    EgbbLibrary& lib = EgbbLibrary::with_tables();
    std::map<std::string, std::vector<int>> right;
    for (const char* table : {"kqk", "krk", "knk"}) right[table] = answers(lib, table);
    const size_t header = 64;
    struct Case {
        const char* what;
        std::vector<std::string> tables;
        void (*damage)(std::string& bytes);
        const char* reason;
    } cases[] = {
        {"entries zeroed", {"kqk", "krk"}, [](std::string& b) { std::fill(b.begin() + header, b.end(), '\0'); },
         "its checksum does not match"},
        {"every entry a mate in one", {"kqk"},
         [](std::string& b) { std::fill(b.begin() + header, b.end(), '\2'); }, "its checksum does not match"},
        {"one entry changed", {"knk"}, [](std::string& b) { b[b.size() / 2] ^= 1; },
         "its checksum does not match"},
        {"the format before the checksum", {"knk"},
         [](std::string& b) {
             b[4] = 1;  // version 1, with nothing where the checksum is now
             std::fill(b.begin() + 48, b.begin() + 56, '\0');
         },
         "it has another format version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TableFolder folder(c.tables);
        for (const std::string& table : c.tables) {
            std::string bytes = read_file(folder.file(table));
            c.damage(bytes);
            write_file(folder.file(table), bytes);
        }
        std::string out = test_support::captured([&] { lib.load(folder.path(), 1); });
        for (const std::string& table : c.tables) {
            EXPECT_EQ(answers(lib, table), right[table]) << table;
            const std::string line = "egbb: " + folder.file(table) + " not taken: " + c.reason + "\n";
            EXPECT_NE(out.find(line), std::string::npos) << out;
        }
        // Besides, the generation's lines: one before, one a table, the total.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2 + 2 * long(c.tables.size())) << out;
        out = test_support::captured([&] { lib.load(folder.path(), 1); });
        EXPECT_EQ(out, "");
    }
}

// The tables are read at the load: truncating or rewriting a file later, as
// a copy over a running engine's folder does, changes no answer.
TEST(EgbbFiles, TablesChangedAfterTheLoadKeepTheirAnswers) {
    TableFolder folder({"kqk", "krk"});
    EgbbLibrary lib(folder.path(), 1);
    const std::vector<int> kqk = answers(lib, "kqk"), krk = answers(lib, "krk");
    ASSERT_GT(std::count_if(kqk.begin(), kqk.end(), [](int v) { return v > 0 && v != 99999; }), 10000);

    fs::resize_file(folder.file("kqk"), 0);
    fs::resize_file(folder.file("krk"), fs::file_size(folder.file("krk")) / 2);
    EXPECT_EQ(answers(lib, "kqk"), kqk) << "truncated";
    EXPECT_EQ(answers(lib, "krk"), krk) << "truncated";

    // Rewritten in place with another table of the same size, as cp does.
    const std::string other = read_file(std::string(EGBB_TABLES_DIR) + "/kbk.mvb");
    ASSERT_EQ(other.size(), fs::file_size(std::string(EGBB_TABLES_DIR) + "/kqk.mvb"));
    write_file(folder.file("kqk"), other);
    write_file(folder.file("krk"), other);
    EXPECT_EQ(answers(lib, "kqk"), kqk) << "rewritten";
    EXPECT_EQ(answers(lib, "krk"), krk) << "rewritten";
}

// A table's name on something other than a file: the load neither hangs
// (opening a FIFO for reading waits for a writer) nor takes it; it names
// it and makes the table anew (KNK: the quickest).
TEST(EgbbFiles, OnlyRegularFilesAreRead) {
    EgbbLibrary& lib = EgbbLibrary::with_tables();
    const std::vector<int> knk = answers(lib, "knk");
    struct Case {
        const char* what;
        int (*make)(const char* file);
    } cases[] = {
        {"a FIFO", [](const char* file) { return mkfifo(file, 0644); }},
        {"a folder", [](const char* file) { return mkdir(file, 0755); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TableFolder folder;
        const std::string file = folder.file("knk");
        fs::remove(file);
        ASSERT_EQ(c.make(file.c_str()), 0);
        // The generator loads as the engine does, in a process of its own
        // that is stopped should it hang.
        transcript::Transcript t =
            transcript::run_program({EGBB_LIBRARY_DIR "/egbb_gen", folder.path()}, "", folder.path());
        EXPECT_FALSE(t.timed_out);
        EXPECT_EQ(t.status, 0) << t.out << t.err;
        EXPECT_NE(t.out.find("egbb: " + file + " not taken: it is no regular file\n"), std::string::npos)
            << t.out;
        if (t.timed_out) continue;  // a load in this process would hang as well
        lib.load(folder.path(), 1);
        EXPECT_EQ(answers(lib, "knk"), knk);
    }
}

// MORVANE_EGBB_THREADS asks for a number of generating threads; no more are
// taken than the CPUs the process may use. (KNK is made each time: the
// quickest.)
TEST(EgbbFiles, GenerationThreadsAreAtMostTheCpus) {
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const int cpus = CPU_COUNT(&set);
    EgbbLibrary& lib = EgbbLibrary::with_tables();
    const std::vector<int> knk = answers(lib, "knk");
    const struct {
        std::string asked;
        int threads;
    } cases[] = {
        {"99999", cpus}, {std::to_string(cpus + 1), cpus}, {"99999999999999999999", cpus}, {"1", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        TableFolder folder;
        fs::remove(folder.file("knk"));
        setenv("MORVANE_EGBB_THREADS", c.asked.c_str(), 1);
        std::string out = test_support::captured([&] { lib.load(folder.path(), 1); });
        unsetenv("MORVANE_EGBB_THREADS");
        EXPECT_NE(out.find("on " + std::to_string(c.threads) + " threads\n"), std::string::npos) << out;
        EXPECT_EQ(answers(lib, "knk"), knk);
    }
}
