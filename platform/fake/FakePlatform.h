// Test doubles for every service of the platform seam, one file each. Time is
// simulated: a pause or a wait advances the fake clock at once, so minute-long
// retries run in microseconds.
#pragma once

#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeDiagnosticLog.h"
#include "platform/fake/FakeFiles.h"
#include "platform/fake/FakeKeyboard.h"
#include "platform/fake/FakePort.h"
