#include "platform/unix/AnsiConsole.h"

#include <array>
#include <string_view>
#include <utility>

#include "platform/unix/RedrawnDisplay.h"

namespace tovrix {

namespace {

constexpr char kEsc = '\x1b';
// The longest report request worth holding back; anything longer is no request.
constexpr size_t kMaxHeldSequence = 16;

// The PC colour order (blue = 1, red = 4) in ANSI's (red = 1, blue = 4).
constexpr char kPcToAnsi[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

std::string Sgr(uint8_t attr) {
  std::string s = "\x1b[0;";
  if (attr & 0x08) s += "1;";
  if (attr & 0x80) s += "5;";
  s += '3';
  s += kPcToAnsi[attr & 0x07];
  s += ";4";
  s += kPcToAnsi[(attr >> 4) & 0x07];
  s += 'm';
  return s;
}

// A cell's byte as the DOS console shows it: the bytes it would act on instead
// (bell, backspace, tab, line ends, ESC) are shown blank.
char Glyph(uint8_t ch) {
  switch (ch) {
    case 0:
    case 7:
    case 8:
    case 9:
    case 10:
    case 13:
    case 27: return ' ';
    default: return static_cast<char>(ch);
  }
}

std::string MoveTo(int col, int row) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

class AnsiDisplay : public RedrawnDisplay {
 public:
  explicit AnsiDisplay(std::shared_ptr<AnsiConsoleOutput> output) : output_(std::move(output)) {}

  void Flush(const ScreenModel& screen) override {
    const bool repaint = output_->TakeRepaint();
    if (repaint) valid_ = false;
    // The caller's bytes are the picture: the local screen shows the same.
    if (output_->Mirroring() && !repaint) {
      bells_ = 0;
      output_->Send();
      return;
    }
    if (dirty_ || !valid_) Paint(screen);
    if (bells_ > 0) {
      bells_ = 0;
      output_->Screen("\a");  // a burst rings once
    }
    output_->Send();
  }

  void Finish(const ScreenModel& screen) override {
    if (finished_) return;
    finished_ = true;
    Flush(screen);
    output_->Screen("\x1b[0m");
    output_->Drain();
  }

 private:
  void Paint(const ScreenModel& screen) {
    dirty_ = false;
    std::string out;
    if (!valid_) {
      out += "\x1b[0m\x1b[2J";
      for (auto& row : drawn_) row.fill(Cell{});
      attr_ = Cell{}.attr;
      cursorCol_ = cursorRow_ = 1;
      valid_ = true;
    }
    for (int row = 1; row <= ScreenModel::kRows; ++row) {
      // The bottom right cell is never written: the console would scroll.
      const int last = row == ScreenModel::kRows ? ScreenModel::kCols - 1 : ScreenModel::kCols;
      auto& drawn = drawn_[static_cast<size_t>(row - 1)];
      int from = 0, to = 0;
      for (int col = 1; col <= last; ++col) {
        if (drawn[static_cast<size_t>(col - 1)] == screen.At(col, row)) continue;
        if (from == 0) from = col;
        to = col;
      }
      if (from == 0) continue;
      out += MoveTo(from, row);
      for (int col = from; col <= to; ++col) {
        const Cell& cell = screen.At(col, row);
        if (cell.attr != attr_) {
          out += Sgr(cell.attr);
          attr_ = cell.attr;
        }
        out += Glyph(cell.ch);
        drawn[static_cast<size_t>(col - 1)] = cell;
      }
      cursorCol_ = 0;  // somewhere after the run
    }
    if (cursorCol_ != screen.CursorX() || cursorRow_ != screen.CursorY()) {
      cursorCol_ = screen.CursorX();
      cursorRow_ = screen.CursorY();
      out += MoveTo(cursorCol_, cursorRow_);
    }
    if (!out.empty()) output_->Screen(out);
  }

  std::shared_ptr<AnsiConsoleOutput> output_;
  std::array<std::array<Cell, ScreenModel::kCols>, ScreenModel::kRows> drawn_{};
  bool valid_ = false;
  bool finished_ = false;
  uint8_t attr_ = 0x07;
  int cursorCol_ = 1, cursorRow_ = 1;
};

// The port as it is, but for a copy of every byte put for the caller.
class CallerOutputTee : public SerialPort {
 public:
  CallerOutputTee(std::unique_ptr<SerialPort> port, std::shared_ptr<AnsiConsoleOutput> output)
      : port_(std::move(port)), output_(std::move(output)) {}

  int PortSetBase(int p, uint16_t base) override { return port_->PortSetBase(p, base); }
  int PortSetIrq(int p, int irq) override { return port_->PortSetIrq(p, irq); }
  int PortSetReceiveBuffer(int p, uint8_t* b, int code) override {
    return port_->PortSetReceiveBuffer(p, b, code);
  }
  int PortSetTransmitBuffer(int p, uint8_t* b, int code) override {
    return port_->PortSetTransmitBuffer(p, b, code);
  }
  int PortSetLine(int p, int parity, int stop, int word) override {
    return port_->PortSetLine(p, parity, stop, word);
  }
  int PortOpen(int p, int speedCode) override {
    const int r = port_->PortOpen(p, speedCode);
    if (r == 0) output_->SetMirroring(true);
    return r;
  }
  int PortSetFifo(int p, int trigger) override { return port_->PortSetFifo(p, trigger); }
  int PortClose(int p) override {
    const int r = port_->PortClose(p);
    output_->SetMirroring(false);
    return r;
  }
  int PortCarrier(int p) override { return port_->PortCarrier(p); }
  int PortClearToSend(int p) override { return port_->PortClearToSend(p); }
  int PortPut(int p, uint8_t byte) override {
    const int r = port_->PortPut(p, byte);
    if (r >= 0) output_->CallerBytes(&byte, 1);
    return r;
  }
  size_t PortPutRun(int p, const uint8_t* bytes, size_t n) override {
    const size_t put = port_->PortPutRun(p, bytes, n);
    output_->CallerBytes(bytes, put);
    return put;
  }
  int PortGet(int p, int ticks) override {
    if (ticks > 0) output_->Send();  // the caller's output goes out before a wait too
    return port_->PortGet(p, ticks);
  }
  int PortFlushReceive(int p) override { return port_->PortFlushReceive(p); }
  void PortFlushTransmit(int p) override {
    port_->PortFlushTransmit(p);
    output_->Send();
  }
  int PortWaitFd(int p) const override { return port_->PortWaitFd(p); }
  void PortSetSendWaitHook(int p, std::function<void()> hook) override {
    port_->PortSetSendWaitHook(p, std::move(hook));
  }
  void PortNoteWait(int p, bool woke) override { port_->PortNoteWait(p, woke); }
  std::string PortLine(int p) const override { return port_->PortLine(p); }
  void PortExpectReport(int p, bool on) override { port_->PortExpectReport(p, on); }
  int PortKeyDueMs(int p) const override { return port_->PortKeyDueMs(p); }
  int PortEventFd(int p) const override { return port_->PortEventFd(p); }
  int PortCarrierDueMs(int p) const override { return port_->PortCarrierDueMs(p); }

 private:
  std::unique_ptr<SerialPort> port_;
  std::shared_ptr<AnsiConsoleOutput> output_;
};

}  // namespace

AnsiConsoleOutput::AnsiConsoleOutput(std::unique_ptr<ConsoleWriter> writer)
    : writer_(std::move(writer)) {}

void AnsiConsoleOutput::SetMirroring(bool on) {
  if (on == mirroring_) return;
  if (!held_.empty()) Queue(std::exchange(held_, {}));
  mirroring_ = on;
  // The caller's bytes stop being the picture: the local screen takes over whole.
  if (!on) repaint_ = true;
}

void AnsiConsoleOutput::CallerBytes(const uint8_t* bytes, size_t n) {
  if (!mirroring_) return;
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    const char b = static_cast<char>(bytes[i]);
    if (held_.empty()) {
      if (b == kEsc)
        held_ = b;
      else
        out += b;
      continue;
    }
    if (b == kEsc) {
      out += std::exchange(held_, std::string(1, kEsc));
      continue;
    }
    held_ += b;
    const bool request = held_.size() >= 2 && held_[1] == '[';
    if (request && b == 'n' && held_.size() > 2) {
      held_.clear();  // ESC [ … n asks the terminal for a report: left out
    } else if (!request || held_.size() > kMaxHeldSequence ||
               (held_.size() > 2 && !((b >= '0' && b <= '9') || b == ';'))) {
      out += std::exchange(held_, {});
    }
  }
  if (!out.empty()) Queue(out);
}

void AnsiConsoleOutput::Screen(const std::string& bytes) { Queue(bytes); }

void AnsiConsoleOutput::Queue(const std::string& bytes) {
  writer_->Append(bytes);
  if (writer_->Backlog() > kMaxBacklog) {
    // The console has not kept up for a long while; what it missed cannot be
    // shown in part, so the screen is drawn whole once it takes output again.
    writer_->Discard();
    held_.clear();
    repaint_ = true;
  }
}

void AnsiConsoleOutput::Send() { writer_->Send(); }

void AnsiConsoleOutput::Drain() {
  if (!held_.empty()) Queue(std::exchange(held_, {}));
  writer_->Drain();
}

bool AnsiConsoleOutput::TakeRepaint() { return std::exchange(repaint_, false); }

std::unique_ptr<ConsoleDisplay> MakeAnsiDisplay(std::shared_ptr<AnsiConsoleOutput> output) {
  return std::make_unique<AnsiDisplay>(std::move(output));
}

std::unique_ptr<SerialPort> ShowCallerOutput(std::unique_ptr<SerialPort> port,
                                             std::shared_ptr<AnsiConsoleOutput> output) {
  return std::make_unique<CallerOutputTee>(std::move(port), std::move(output));
}

}  // namespace tovrix
