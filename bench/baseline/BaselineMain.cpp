// tovrix-baseline: tovrix as the benchmarks' yardstick (scripts/bench).
#include "bench/baseline/BaselinePlatform.h"
#include "session/ProgramMain.h"

int main(int argc, char** argv) {
  using namespace tovrix;
  return ProgramMain(argc, argv, {baseline::UnbufferedPort, baseline::YieldingClock});
}
