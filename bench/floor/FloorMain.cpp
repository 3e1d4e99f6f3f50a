// tovrix-floor: what start-up costs with nothing of the program in it, the floor
// scripts/bench holds tovrix's start-up against. Linked with the same libraries
// (libstdc++, ncursesw, tinfo), it opens the caller's line as TOVRIX_COM1 names it
// (a device or fd:N), sends the probe the recorded screen begins with, reads the
// answer, writes the rest of the screen and ends.
//
//   tovrix-floor <file holding the first screen's bytes, the probe first>
#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr const char* kProbe = "\x1b[6n";

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
    } else if (w < 0 && errno == EAGAIN) {
      pollfd out{fd, POLLOUT, 0};
      poll(&out, 1, -1);
    } else if (w < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // Never true: the calls only make the libraries load as they load for tovrix.
  if (argv[0] == nullptr) {
    endwin();                    // ncursesw
    std::puts(tigetstr("cup"));  // tinfo
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string screen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const char* line = std::getenv("TOVRIX_COM1");
  if (line == nullptr || screen.rfind(kProbe, 0) != 0) return 2;
  int fd = -1;
  if (std::strncmp(line, "fd:", 3) == 0) {
    fd = std::atoi(line + 3);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  } else {
    fd = open(line, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  if (fd < 0) return 1;
  termios found{};
  const bool tty = tcgetattr(fd, &found) == 0;
  if (tty) {
    termios raw = found;
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
  }
  const size_t probe = std::strlen(kProbe);
  if (!WriteAll(fd, screen.data(), probe)) return 1;
  // The answer ends in 'R'.
  for (bool answered = false; !answered;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return 1;
    char buf[64];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return 1;
    answered = n > 0 && std::memchr(buf, 'R', static_cast<size_t>(n)) != nullptr;
  }
  if (!WriteAll(fd, screen.data() + probe, screen.size() - probe)) return 1;
  if (tty) tcsetattr(fd, TCSADRAIN, &found);
  return 0;
}
