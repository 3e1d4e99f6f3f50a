// The key translator on the caller's input: whatever the line carries, nothing is
// read or written outside the translator's state, no key comes from nothing, a
// stream gives the same keys however it is split into reads, and while a report is
// expected every byte passes unchanged at once.
//
// Input: two option bytes (the stretch of the stream during which a report is
// expected: from byte a to byte a + b), then the caller's bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/line/RemoteKeyTranslator.h"
#include "tests/fuzz/FuzzWorld.h"

using namespace tovrix;
using namespace tovrix::fuzz;

namespace {

constexpr uint64_t kFar = 1000000;

std::string Drain(RemoteKeyTranslator& t) {
  std::string keys;
  while (t.HasKey()) keys.push_back(static_cast<char>(t.NextKey()));
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const size_t rawFrom = in.Byte();
  const size_t rawTo = rawFrom + in.Byte();
  const std::string stream = in.Rest();

  // All at once, and byte by byte with a look between the bytes, closer together
  // than the ESC's wait: the same keys, never more bytes than came in.
  RemoteKeyTranslator whole, single;
  for (unsigned char b : stream) whole.Take(b, 0);
  whole.Poll(kFar);
  const std::string keys = Drain(whole);
  std::string singleKeys;
  uint64_t now = 0;
  for (unsigned char b : stream) {
    single.Take(b, now);
    single.Poll(now);
    singleKeys += Drain(single);
    ++now;
  }
  single.Poll(now + kFar);
  singleKeys += Drain(single);
  if (keys != singleKeys) Fault("the keys depend on where the reads split");
  if (keys.size() > stream.size()) Fault("more keys than bytes");
  if (keys.find('\x7f') != std::string::npos) Fault("a DEL reached the browser");
  if (whole.DueMs() != RemoteKeyTranslator::kNoDeadline) Fault("an ESC still held after its wait");

  // A report expected in the middle: each byte then comes out alone and unchanged.
  RemoteKeyTranslator probe;
  now = 0;
  for (size_t i = 0; i < stream.size(); ++i) {
    if (i == rawFrom) {
      probe.PassRaw(true);
      Drain(probe);
    }
    if (i == rawTo) probe.PassRaw(false);
    probe.Take(static_cast<uint8_t>(stream[i]), now);
    const std::string got = Drain(probe);
    if (i >= rawFrom && i < rawTo && got != stream.substr(i, 1)) Fault("a raw byte changed");
    if (i % 7 == 3) probe.Drop();
    probe.Poll(now += 20);
    Drain(probe);
  }
  return 0;
}
