// Generates the missing bitbase tables in a folder (default ./egbb/) and
// loads them, as the engine's first start would: egbb_gen [folder].
#include <cstdio>
#include <string>

extern "C" void load_egbb_5men(char* path, int cache_size, int load_type);
extern "C" int probe_egbb_5men(int player, int w_king, int b_king, int piece1, int square1, int piece2,
                               int square2, int piece3, int square3);

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "./egbb/";
    load_egbb_5men(dir.data(), 0, 1);
    // White Ke1, Qd1 against Ke8, white to move: a win, so the tables answer.
    int v = probe_egbb_5men(0, 4, 60, 2, 3, 0, 0, 0, 0);
    if (v <= 0 || v == 99999) {
        std::fprintf(stderr, "egbb_gen: the tables in %s do not answer (%d)\n", dir.c_str(), v);
        return 1;
    }
    return 0;
}
