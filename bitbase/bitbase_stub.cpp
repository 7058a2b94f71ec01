// Placeholder definitions until the bitbase probe lands.
#include "bitbase/bitbase.h"
#include "board/board.h"

int Searcher::probe_bitbase(int&) { return 0; }
