// Placeholder host messages until the cluster search lands (the search
// calls them only when other processes exist).
#include "cluster/cluster.h"

void send_init(const char*, const uint32_t*, int) {}
void send_relax() {}
