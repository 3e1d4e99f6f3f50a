/*
 * Runs the opening of a session on a filter it only borrows, which must outlive it: Start queues
 * the requests and sets the deadline, then Feed sorts what comes back.
 */
#include "platform/line/TelnetNegotiation.h"

namespace tovrix {

TelnetNegotiation::TelnetNegotiation(TelnetFilter& filter, TelnetOptions options)
    : filter_(filter) {
  filter_.Accept(options);
}

void TelnetNegotiation::Start(ByteBuffer& out, uint64_t nowMs) {
  filter_.Open(out);
  deadlineMs_ = nowMs + kAnswerWaitMs;
}

void TelnetNegotiation::Feed(std::span<const uint8_t> bytes, ByteBuffer& answers,
                             std::vector<uint8_t>* data) {
  for (const uint8_t b : bytes) {
    // A negative result means the filter kept the byte, so there is no data to store.
    const int d = filter_.Take(b, answers);
    if (d >= 0 && data) data->push_back(static_cast<uint8_t>(d));
  }
}

}  // namespace tovrix
