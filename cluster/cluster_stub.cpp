// Placeholder definitions until the cluster start-up lands.
#include "cluster/cluster.h"

void init_mpi(int*, char***) {}
void finalize_mpi() {}
bool mpi_initialized() { return false; }
void init_cluster_datatypes() {}
void send_abort_all() {}
void handle_messages(Processor&) {}
