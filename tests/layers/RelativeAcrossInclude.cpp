// Scanned only by the include rule's test: a terminal file that reaches the
// hostdata layer beside it through a relative include. The compiler finds the
// header next to the including file whatever the include path says, so the build
// would take it; the scan must refuse it.
#include "../../hostdata/HostFile.h"
#include "terminal/Output.h"
