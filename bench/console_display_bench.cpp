// What a flush of the sysop's display costs: the terminal renderer on a
// pseudo-terminal (drained by a reader thread, as a terminal emulator would) and the
// headless writer on /dev/null, for a full screen drawn piece by piece and for a
// text that scrolls line by line. Every piece is flushed, as Out() does.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/Console.h"
#include "platform/unix/CursesDisplay.h"
#include "platform/unix/HeadlessDisplay.h"

using namespace tovrix;

namespace {

double Micros(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

struct Figures {
  double screenMs, perPieceUs, scrollMs, perLineUs;
};

Figures Run(Console& console) {
  using clock = std::chrono::steady_clock;
  // 20 screens of 25 rows in 8 coloured pieces each.
  const int screens = 20;
  auto t0 = clock::now();
  for (int s = 0; s < screens; ++s) {
    console.Clear();
    for (int row = 1; row <= 24; ++row) {
      console.GotoXY(1, row);
      for (int piece = 0; piece < 8; ++piece) {
        console.SetForeground(static_cast<uint8_t>((row + piece + s) % 16));
        console.Write("\xB3 conf " + std::to_string(row * 8 + piece));
        console.Flush();
      }
    }
  }
  const auto screenTime = clock::now() - t0;
  // 2000 lines of text that scroll the whole screen.
  const int lines = 2000;
  t0 = clock::now();
  for (int i = 0; i < lines; ++i) {
    console.Write("Information file line " + std::to_string(i) + " \xC4\xC4\xC4\r\n");
    console.Flush();
  }
  const auto scrollTime = clock::now() - t0;
  return {Micros(screenTime) / 1000 / screens, Micros(screenTime) / (screens * 24 * 8),
          Micros(scrollTime) / 1000, Micros(scrollTime) / lines};
}

void Print(const char* name, const Figures& f) {
  std::printf(
      "%-10s screen %.2f ms (%.1f us per flushed piece); scroll %.1f ms for 2000 lines (%.1f us per line)\n",
      name, f.screenMs, f.perPieceUs, f.scrollMs, f.perLineUs);
}

}  // namespace

int main() {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return 1;
  std::atomic<bool> stop{false};
  std::atomic<long> bytes{0};
  std::thread reader([&] {
    char buf[65536];
    while (!stop) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) bytes += n;
      }
    }
  });
  FILE* out = fdopen(dup(slave), "w");
  FILE* in = fdopen(dup(slave), "r");
  {
    auto display = MakeCursesDisplay(out, in, "xterm-256color");
    if (!display) {
      std::printf("no xterm-256color terminfo entry\n");
    } else {
      Console console(std::move(display));
      Print("terminal", Run(console));
      console.Finish();
    }
  }
  stop = true;
  reader.join();
  std::printf("terminal   %ld bytes sent to the terminal\n", bytes.load());

  const int null = open("/dev/null", O_WRONLY);
  Console headless(MakeHeadlessDisplay(null));
  Print("headless", Run(headless));
  return 0;
}
