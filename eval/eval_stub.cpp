// Placeholder definitions until the evaluation lands.
#include "eval/eval.h"
#include "parallel/parallel.h"

// Scores every position 0 and leaves the table at its static zeros, so sums built from it stay 0.
int32_t PieceSquareTable[14][128];
void init_piece_square_tables() {}
void resize_eval_hash(Processor&, uint32_t) {}
void resize_pawn_hash(Processor&, uint32_t) {}
void free_eval_tables(Processor&) {}
void clear_eval_tables(Processor&) {}
// Equals EVAL_HASH_PRESET whatever count a resize asked for.
uint32_t eval_hash_count() { return 256; }
uint32_t pawn_hash_count() { return 256; }
int Searcher::evaluate(int) { return 0; }
