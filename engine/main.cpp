/*
 * Passes the program arguments to engine_main and returns its exit status.
 */
#include "engine/engine.h"

int main(int argc, char** argv) { return engine_main(argc, argv); }
