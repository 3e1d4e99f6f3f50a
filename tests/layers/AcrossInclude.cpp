// Built only by the LayerRule test: a terminal file that names a header of
// hostdata, the layer beside it. Neither uses the other, so the build must refuse
// it.
#include "hostdata/HostFile.h"
#include "terminal/Output.h"
