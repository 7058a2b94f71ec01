// Placeholder definitions until splitting lands.
#include "parallel/parallel.h"

bool try_split(Searcher&) { return false; }
