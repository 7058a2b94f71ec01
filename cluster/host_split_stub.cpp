// Placeholder split hand-over to other processes until the cluster search
// lands: no process waits for work, so no split point gets host workers.
#include "parallel/host_calls.h"

bool hosts_waiting_for_work() { return false; }
void split_to_hosts(Searcher&) {}
void stop_host_workers(Searcher&) {}
void wait_for_host_workers(Processor&, Searcher&) {}
