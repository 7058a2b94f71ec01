// The bitbase loader, which opens the bitbase library at start-up on a
// thread of its own and keeps its probe entry point, and the probe.
#include <climits>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <thread>
#include <unistd.h>

#include "bitbase/bitbase.h"
#include "console/console.h"

char egbb_path[256] = "./egbb/";
int egbb_cache_size = 4;
int egbb_load_type = 1;
bool egbb_loaded = false;
std::atomic<bool> bitbase_loader_done{true};
EgbbProbe egbb_probe = nullptr;

namespace {

constexpr char LIBRARY_FILE[] = "egbbso64.so";
using EgbbLoad = void (*)(char* path, int cache_size, int load_type);

// The directory with a separator at its end (a backslash when it already
// holds one), unless it is empty.
bool directory_with_separator(const char* directory, char* buffer) {
    size_t n = strlen(directory);
    if (n > 255) return false;
    memcpy(buffer, directory, n + 1);
    if (n > 0 && buffer[n - 1] != '/' && buffer[n - 1] != '\\') {
        if (n + 1 > 255) return false;
        buffer[n] = strchr(buffer, '\\') ? '\\' : '/';
        buffer[n + 1] = 0;
    }
    return true;
}

}  // namespace

bool bitbase_library_name(const char* directory, char* buffer) {
    if (!directory_with_separator(directory, buffer)) return false;
    size_t n = strlen(buffer);
    if (n + strlen(LIBRARY_FILE) > 255) return false;
    strcpy(buffer + n, LIBRARY_FILE);
    return true;
}

int load_bitbases(const char* path, int cache_size_bytes) {
    char directory[256], name[256 + 2];
    void* library = nullptr;
    if (directory_with_separator(path, directory) && bitbase_library_name(path, name + 2)) {
        // A bare file name would send dlopen through the system's library
        // folders; the library belongs in the working directory then.
        const char* file = name + 2;
        if (!strchr(file, '/')) {
            name[0] = '.';
            name[1] = '/';
            file = name;
        }
        library = dlopen(file, RTLD_LAZY);
    }
    EgbbLoad load = nullptr;
    EgbbProbe probe = nullptr;
    if (library) {
        load = reinterpret_cast<EgbbLoad>(dlsym(library, "load_egbb_5men"));
        probe = reinterpret_cast<EgbbProbe>(dlsym(library, "probe_egbb_5men"));
        if (!load || !probe) {
            dlclose(library);
            library = nullptr;
        }
    }
    if (!library) {
        print("EgbbProbe not Loaded!\n");
        return 0;
    }
    egbb_probe = probe;
    load(directory, cache_size_bytes, egbb_load_type);
    return 1;
}

int bitbase_cache_bytes(int megabytes) {
    int64_t bytes = int64_t(megabytes) << 20;
    if (bytes > INT_MAX) return INT_MAX;
    return bytes < 0 ? 0 : int(bytes);
}

bool bitbase_value_usable(int v) {
    return v == 0 || (v >= BITBASE_WIN_FLOOR && v <= BITBASE_WIN_CEILING) ||
           (v <= -BITBASE_WIN_FLOOR && v >= -BITBASE_WIN_CEILING);
}

int probe_bitbase(Searcher& s, int& score) {
    if (!egbb_loaded || !egbb_probe || s.all_men > 5) return 0;
    // The men besides the kings, in the order the library expects.
    static constexpr int order[10] = {WPAWN, WKNIGHT, WBISHOP, WROOK, WQUEEN,
                                      BPAWN, BKNIGHT, BBISHOP, BROOK, BQUEEN};
    int piece[3] = {0, 0, 0}, square[3] = {0, 0, 0};
    int n = 0;
    for (int code : order)
        for (const PieceNode* p = s.plist[code]; p; p = p->next) {
            if (n == 3) return 0;
            piece[n] = code;
            square[n] = sq64(p->sq);
            n++;
        }
    int v = egbb_probe(s.player, sq64(s.king_square(WHITE)), sq64(s.king_square(BLACK)), piece[0],
                       square[0], piece[1], square[1], piece[2], square[2]);
    if (!bitbase_value_usable(v)) return 0;
    score = v;
    return 1;
}

void bitbase_loader() {
    int start = get_time();
    egbb_loaded = load_bitbases(egbb_path, bitbase_cache_bytes(egbb_cache_size));
    int elapsed = int(uint32_t(get_time()) - uint32_t(start));
    print("loading_time = %ds\n", elapsed / 1000);
    bitbase_loader_done = true;
}

void start_bitbase_loader() {
    bitbase_loader_done = false;
    std::thread(bitbase_loader).detach();
}

// Tested every millisecond: a missing library is reported within a few
// microseconds, and start-up need not sleep a tenth of a second for it.
void wait_for_bitbase_loader() {
    while (!bitbase_loader_done) usleep(1000);
}
