// Placeholder definitions until the bitbase probe lands.
#include "bitbase/bitbase.h"

int probe_bitbase(Searcher&, int&) { return 0; }
