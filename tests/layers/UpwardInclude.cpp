// Built only by the LayerRule test: a terminal file that reaches up into the
// browser. The build must refuse it, since terminal sits below browser.
#include "browser/Rows.h"
#include "terminal/Output.h"
