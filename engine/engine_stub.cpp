// Placeholder definitions until the front end lands.
#include "engine/engine.h"

std::mutex split_lock, print_lock, mpi_lock;
int program_start_time = 0;
int host_id = 0;
int n_hosts = 0;
char host_name[256];
uint8_t log_enabled = 0;
int get_time() { return 0; }
void print(const char*, ...) {}
void print_log(const char*, ...) {}
void print_log_text(const char*) {}
void init_io() {}
int tokenize(char*, char**, int) { return 0; }
bool read_line(char*) { return false; }
