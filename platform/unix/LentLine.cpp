// A caller's line lent by tovrix-line (TOVRIX_COMn=line:SOCKET): the door asks
// for it, gets the caller's descriptors with the telnet session as it stands and
// the bytes not yet relayed, carries the session on without negotiating again,
// and gives it back, state and all, when the port closes.
#include <unistd.h>

#include <cstring>
#include <optional>

#include "platform/unix/LoanSocket.h"
#include "platform/unix/TerminalGuard.h"
#include "platform/unix/UnixSerialPort.h"

namespace tovrix {
namespace {

// The lender first sends the caller what the host wrote before the door asked;
// on a slow line that takes a while, and a stalled line is given up after as long
// as a stalled send.
constexpr int kGrantWaitMs = 60 * 1000;

}  // namespace

bool UnixSerialPort::Borrow(const std::string& path, Line& fresh, std::string& why) {
  BorrowedLine b;
  switch (BorrowLine(path, kGrantWaitMs, HangUpWakeFd(), b, why)) {
    case BorrowResult::Refused: why = "tovrix-line refused the loan: " + why; return false;
    case BorrowResult::Failed: return false;
    case BorrowResult::Granted: break;
  }
  fresh.in = b.in;
  fresh.out = b.out;
  fresh.loan = b.connection;
  fresh.lent = true;
  fresh.telnet = b.grant.Telnet;
  fresh.lentFrom = b.grant.Line;
  if (fresh.telnet) {
    // The session goes on from where the lender left it, mid-command or not.
    const std::optional<TelnetLineState> state = TelnetLineState::Decode(b.grant.TelnetState);
    if (!state || !state->Spoken) {
      why = "the telnet state tovrix-line sent does not decode";
      GiveBack(fresh);
      return false;
    }
    fresh.telnetIn.Restore(*state);
  }
  // What the caller typed that the host never got is read first, as if it had
  // just come in.
  const std::vector<uint8_t>& pending = b.grant.Pending;
  if (pending.size() > fresh.rxCapacity) {
    why = std::to_string(pending.size()) + " pending bytes, more than the receive buffer holds";
    GiveBack(fresh);
    return false;
  }
  if (!pending.empty()) std::memcpy(fresh.rxBlock, pending.data(), pending.size());
  fresh.rxPos = 0;
  fresh.rxLen = pending.size();
  return true;
}

void UnixSerialPort::GiveBack(Line& l) {
  if (l.out >= 0 && l.out != l.in) close(l.out);
  if (l.in >= 0) close(l.in);
  l.in = l.out = -1;
  loan::Return back;
  back.BytesToCaller = l.bytesOut;
  back.BytesFromCaller = l.bytesIn;
  if (l.telnet) back.TelnetState = l.telnetIn.SaveState().Encode();
  GiveLineBack(l.loan, back);
  l.loan = -1;
  l.lent = false;
}

}  // namespace tovrix
