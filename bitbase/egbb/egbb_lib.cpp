// A stand-in for the endgame bitbase library: the two entry points the
// engine looks up, answering "not available" (99999) for every position.
// Built as egbbso64.so; put it in the egbb_path folder to have it loaded.

extern "C" {

void load_egbb_5men(char* path, int cache_size, int load_type) {
    (void)path;
    (void)cache_size;
    (void)load_type;
}

int probe_egbb_5men(int player, int w_king, int b_king, int piece1, int square1, int piece2,
                    int square2, int piece3, int square3) {
    (void)player, (void)w_king, (void)b_king;
    (void)piece1, (void)square1, (void)piece2, (void)square2, (void)piece3, (void)square3;
    return 99999;
}
}
