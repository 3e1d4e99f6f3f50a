// The telnet layer and the state a lent line carries. The input is read two ways:
// as a blob, which Decode takes only if Encode writes exactly it back; and as a
// session (an option byte, then the caller's bytes), which a filter saved and
// restored at any point carries on exactly as the uninterrupted one.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/line/TelnetFilter.h"
#include "platform/line/TelnetState.h"
#include "tests/fuzz/FuzzWorld.h"

using namespace tovrix;
using namespace tovrix::fuzz;

namespace {

struct Output {
  std::string data, answers;
};

void Feed(TelnetFilter& f, std::span<const uint8_t> bytes, Output& out) {
  ByteBuffer answers;
  for (const uint8_t b : bytes) {
    const int d = f.Take(b, answers);
    if (d >= 0) out.data.push_back(static_cast<char>(d));
  }
  out.answers.append(answers.begin(), answers.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  if (const std::optional<TelnetLineState> s = TelnetLineState::Decode(input)) {
    if (s->Encode() != std::vector<uint8_t>(input.begin(), input.end()))
      Fault("a blob Decode took is not what Encode writes");
    if (s->Spoken && TelnetFilter(*s).SaveState() != *s)
      Fault("a restored state saves differently");
  }

  ByteReader in(data, size);
  const uint8_t options = in.Byte();
  const size_t cut = in.Byte();
  const std::string rest = in.Rest();
  const std::span<const uint8_t> stream(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
  TelnetFilter whole;
  whole.Accept({(options & 1) != 0, (options & 2) != 0});
  ByteBuffer opening;
  if (options & 4) whole.Open(opening);
  TelnetFilter first = whole;
  Output expected, got;
  Feed(whole, stream, expected);

  const size_t at = std::min(cut, stream.size());
  Feed(first, stream.first(at), got);
  const std::optional<TelnetLineState> saved = TelnetLineState::Decode(first.SaveState().Encode());
  if (!saved || *saved != first.SaveState())
    Fault("a saved state does not come back from its blob");
  TelnetFilter second(*saved);
  Feed(second, stream.subspan(at), got);
  if (got.data != expected.data || got.answers != expected.answers)
    Fault("a restored session goes on differently");
  if (second.SaveState() != whole.SaveState()) Fault("a restored session ends in another state");
  if (!UsableTerminalType({reinterpret_cast<const uint8_t*>(whole.TerminalType().data()),
                           whole.TerminalType().size()}))
    Fault("an unusable terminal type was kept");
  return 0;
}
