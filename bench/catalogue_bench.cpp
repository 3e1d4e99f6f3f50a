// Times BuildConfList on the real Linux file system: a host directory of 20,000
// files, 226 conferences listed, every index file in mixed case so that each search
// has to fall back to the case-insensitive match.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hostdata/Catalogue.h"
#include "tests/support/FakeWorld.h"
#include "platform/unix/UnixFiles.h"
#include "platform/unix/UnixPlatform.h"

namespace {

using namespace tovrix;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kFiles = 20000;
constexpr double kTargetMs = 20.0;

void Touch(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Alternates the case of the index file names: "mindex.07", "MIndex.08", ...
std::string MixedCaseIndexName(int c) {
  std::string name = "MINDEX." + ConfNumberText(static_cast<unsigned>(c));
  for (size_t i = 0; i < name.size(); ++i) {
    if ((i + static_cast<size_t>(c)) % 2 == 0 && name[i] >= 'A' && name[i] <= 'Z')
      name[i] = static_cast<char>(name[i] - 'A' + 'a');
  }
  if (c % 3 == 0) {
    for (char& ch : name) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
  }
  return name;
}

}  // namespace

int main() {
  char templ[] = "/tmp/tovrix-catalogue-bench-XXXXXX";
  if (!mkdtemp(templ)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path dir(templ);

  for (int c = 0; c < kConfCount; ++c)
    Touch(dir / MixedCaseIndexName(c), std::string("\x01\x00\x02\x00", 4));
  char name[32];
  for (int i = 1; i <= kFiles - kConfCount; ++i) {
    std::snprintf(name, sizeof name, i % 2 ? "MSG%05d.TXT" : "msg%05d.hdr", i);
    Touch(dir / name, "");
  }

  // A fresh file system each time, so the first BuildConfList finds no listing cached.
  struct Result {
    std::vector<double> runs;
    int listingReads = -1;
  };
  auto measure = [&](int repeats) -> Result {
    auto files = MakeUnixFileSystem();
    FakeClock clock;
    FakePort port(clock);
    FakeKeyboard keyboard(clock);
    Console console;
    FakeDiagnosticLog log;
    Context ctx(Platform{*files, port, console, keyboard, clock, log});
    ctx.line.LocalMode = true;
    ctx.userNumber = 1;
    ctx.host.SetHostDir(dir.string());
    ctx.host.SetLastConference(kConfCount - 1);
    for (int q = 0; q < kConfCount; ++q) {
      // A shuffled display order, so the searches do not run in directory order.
      ctx.host.SetConfOrder(q, static_cast<uint8_t>((q * 97) % kConfCount));
      ctx.user.SetAccess(q, AccessOpen);
    }
    Result r;
    for (int i = 0; i < repeats; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      BuildConfList(ctx);
      r.runs.push_back(Ms(std::chrono::steady_clock::now() - t0).count());
      if (ctx.conferences.Last != kConfCount - 1) {
        std::fprintf(stderr, "listed %d conferences, expected %d\n", ctx.conferences.Last + 1,
                     kConfCount);
        std::exit(1);
      }
    }
    if (auto* unix = dynamic_cast<UnixFileSystem*>(files.get()))
      r.listingReads = unix->ListingReads();
    return r;
  };

  // Straight after the files were made the directory's time is too fresh to trust
  // a cached listing; a host directory normally has not just changed.
  const Result fresh = measure(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Result settled = measure(6);

  std::printf("BuildConfList, %d files, %d conferences listed (target < %.0f ms)\n", kFiles,
              kConfCount, kTargetMs);
  std::printf("  directory changed just now, first run: %8.3f ms (%d listing reads)\n",
              fresh.runs[0], fresh.listingReads);
  std::printf("  settled directory, first run (cold):   %8.3f ms\n", settled.runs[0]);
  double worst = settled.runs[0];
  for (size_t r = 1; r < settled.runs.size(); ++r) {
    std::printf("  repeat %zu:                             %8.3f ms\n", r, settled.runs[r]);
    if (settled.runs[r] > worst) worst = settled.runs[r];
  }
  std::printf("  listing reads over the settled runs: %d\n", settled.listingReads);
  const bool ok = worst < kTargetMs;
  std::printf("%s\n", ok ? "within target" : "OVER TARGET");

  std::filesystem::remove_all(dir);
  return ok ? 0 : 2;
}
