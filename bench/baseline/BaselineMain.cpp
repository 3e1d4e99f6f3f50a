// tovrix-baseline: tovrix as the benchmarks' yardstick (scripts/bench): every wait
// ticks at 10 ms.
#include "bench/baseline/BaselinePlatform.h"
#include "program/ProgramMain.h"

int main(int argc, char** argv) {
  using namespace tovrix;
  return ProgramMain(argc, argv, {baseline::TickingClock});
}
