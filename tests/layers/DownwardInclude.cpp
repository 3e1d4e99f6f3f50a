// The LayerRule test's control: a terminal file using the layers below it builds.
#include "platform/Platform.h"
#include "terminal/Output.h"
#include "visit/Context.h"
