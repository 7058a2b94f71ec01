// Placeholder definitions until the cluster search lands.
#include "cluster/cluster.h"

void init_cluster_datatypes() {}
