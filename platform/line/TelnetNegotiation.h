// Opening a telnet session that nobody has set up, as pure logic: the requests
// to send first, what the client's bytes meanwhile answer, whether every request
// has had its answer, and when to stop waiting for one that never comes. The
// program that owns the line does the reading, writing and waiting; this is
// handed the bytes and the time.
//
// A stock client starts in line mode with local echo, and there it holds back
// what the caller's terminal answers to the cursor-position probe until Enter is
// pressed. Offering to echo and to suppress go-ahead, and asking the client to
// suppress it too, puts it in character mode. Whatever the client sends in the
// meantime that is not telnet (an echo, early keys, a terminal's stale reply) is
// no key of the caller's yet.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/line/ByteBuffer.h"
#include "platform/line/TelnetFilter.h"

namespace tovrix {

class TelnetNegotiation {
 public:
  // Clients answer within a round trip; this is for one that never answers (a
  // raw client, or one that already had these options from the board and so,
  // rightly, says nothing). It is paid once per call.
  static constexpr uint64_t kAnswerWaitMs = 1000;

  // Negotiates on filter's session, which from then on also agrees to options.
  TelnetNegotiation(TelnetFilter& filter, TelnetOptions options);

  // Appends the opening requests to out; the wait for their answers runs from nowMs.
  void Start(ByteBuffer& out, uint64_t nowMs);
  // Bytes received from the client: commands are taken and their answers
  // appended to answers; the data among them is appended to data when given,
  // else dropped.
  void Feed(std::span<const uint8_t> bytes, ByteBuffer& answers,
            std::vector<uint8_t>* data = nullptr);
  // Every request has been answered, the terminal type too when it was agreed to.
  bool Settled() const { return !filter_.Opening(); }
  uint64_t DeadlineMs() const { return deadlineMs_; }
  // How long to wait for more at nowMs: 0 once settled or past the deadline.
  uint64_t LeftMs(uint64_t nowMs) const {
    return Settled() || nowMs >= deadlineMs_ ? 0 : deadlineMs_ - nowMs;
  }

 private:
  TelnetFilter& filter_;
  uint64_t deadlineMs_ = 0;
};

}  // namespace tovrix
