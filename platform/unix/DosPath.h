// The DOS path rule lives in platform/DosPath.h, where the test doubles follow it
// too; this name only forwards to it for the headers that still include it here.
#pragma once

#include "platform/DosPath.h"
