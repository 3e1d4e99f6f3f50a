#include "platform/unix/CursesDisplay.h"

// The terminal library's macros (clear, move, erase, timeout ...) stay in this file.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/CodePage.h"
#include "platform/unix/ConsoleWriter.h"
#include "platform/unix/RedrawnDisplay.h"
#include "platform/unix/TerminalGuard.h"

namespace tovrix {

namespace {

volatile sig_atomic_t g_resizes = 0;
void OnResize(int) { g_resizes = g_resizes + 1; }

// The PC colour order (blue = 1, red = 4) in the terminal's order (red = 1, blue = 4).
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

std::string Capability(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

// Wide characters need a UTF-8 character type; a plain C locale gets C.UTF-8.
void UseUtf8Locale() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "C.utf8");
}

// A file in memory that the terminal library writes to: writes to it never wait.
FILE* MemoryFile() {
  int fd = memfd_create("tovrix-screen", MFD_CLOEXEC);
  if (fd < 0) {
    FILE* t = std::tmpfile();
    if (t == nullptr) return nullptr;
    fd = dup(fileno(t));
    std::fclose(t);
    if (fd < 0) return nullptr;
  }
  FILE* f = fdopen(fd, "w");
  if (f == nullptr) close(fd);
  return f;
}

// The terminal library takes its screen size from the descriptor it writes to;
// that one is in memory, so the terminal's size is handed over in LINES and
// COLUMNS for the while it starts, as they would be read from the terminal.
class TerminalSizeInEnvironment {
 public:
  explicit TerminalSizeInEnvironment(int terminalFd) {
    winsize ws{};
    if (ioctl(terminalFd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
    setLines_ = std::getenv("LINES") == nullptr;
    setColumns_ = std::getenv("COLUMNS") == nullptr;
    if (setLines_) setenv("LINES", std::to_string(ws.ws_row).c_str(), 1);
    if (setColumns_) setenv("COLUMNS", std::to_string(ws.ws_col).c_str(), 1);
  }
  ~TerminalSizeInEnvironment() {
    if (setLines_) unsetenv("LINES");
    if (setColumns_) unsetenv("COLUMNS");
  }

 private:
  bool setLines_ = false, setColumns_ = false;
};

class CursesDisplay : public RedrawnDisplay {
 public:
  CursesDisplay(SCREEN* screen, FILE* library, int terminalFd,
                std::unique_ptr<ConsoleWriter> writer, bool alternateScreen)
      : sp_(screen),
        library_(library),
        terminalFd_(terminalFd),
        writer_(std::move(writer)),
        alternateScreen_(alternateScreen) {
    SetupColours();
    resizesSeen_ = g_resizes;
    resumesSeen_ = ResumeCount();
    Collect();
  }
  ~CursesDisplay() override {
    if (!finished_) {
      set_term(sp_);
      endwin();
      Collect();
      delscreen(sp_);
      GuardExitDescriptor(STDOUT_FILENO);
    }
    std::fclose(library_);
  }

  void Flush(const ScreenModel& screen) override {
    if (finished_) return;
    if (g_resizes != resizesSeen_) {
      resizesSeen_ = g_resizes;
      Resize();
    }
    if (ResumeCount() != resumesSeen_) {
      resumesSeen_ = ResumeCount();
      Invalidate();
    }
    // A terminal still busy with an earlier paint gets nothing new: the changes
    // pile up in the model and go out as one paint of the screen as it is by the
    // time the terminal has taken the last one. Bells in between are not rung.
    if (!writer_->Send()) {
      bells_ = 0;
      return;
    }
    const bool drawn = dirty_ || bells_ > 0;
    if (dirty_) Paint(screen);
    if (bells_ > 0) {
      // A burst of bells in one flush rings once: the terminal would run them together.
      bells_ = 0;
      set_term(sp_);
      beep();
    }
    if (drawn) Collect();
  }

  void Finish(const ScreenModel& screen) override {
    if (finished_) return;
    finished_ = true;
    set_term(sp_);
    endwin();
    Collect();
    // Leaving full-screen mode brings back what the terminal showed before us; the
    // last screen is written out as plain text so that it stays readable there.
    // Without a separate full-screen buffer the screen simply stays; the cursor is
    // left on the bottom line, and a line feed keeps that line from the prompt.
    writer_->Append(alternateScreen_ ? PlainText(screen) : std::string("\n"));
    writer_->Drain();
    delscreen(sp_);
    GuardExitSequence("");
    GuardExitDescriptor(STDOUT_FILENO);
  }

 private:
  static std::string PlainText(const ScreenModel& screen) {
    int last = screen.CursorY();
    for (int row = ScreenModel::kRows; row > last; --row) {
      bool blank = true;
      for (int col = 1; col <= ScreenModel::kCols && blank; ++col) {
        const uint8_t ch = screen.At(col, row).ch;
        blank = ch == ' ' || ch == 0 || ch == 0xFF;
      }
      if (!blank) {
        last = row;
        break;
      }
    }
    std::string text;
    for (int row = 1; row <= last; ++row) {
      std::string line;
      for (int col = 1; col <= ScreenModel::kCols; ++col) {
        AppendUtf8(line, CodePageToUnicode(screen.At(col, row).ch));
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      text += line;
      text += '\n';
    }
    return text;
  }

  static int EightColourPair(int fg, int bg) { return bg * 8 + (fg ^ 7); }

  void SetupColours() {
    if (!has_colors() || start_color() == ERR) return;
    // Every cell names its colours; declaring the terminal's own ones in use also
    // keeps the library from blanking the bottom line on its way out.
    use_default_colors();
    if (COLORS >= 16 && COLOR_PAIRS >= 129) {
      colours_ = 16;
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg)
          init_pair(static_cast<short>(bg * 16 + fg + 1),
                    static_cast<short>(kPcToCurses[fg & 7] + (fg & 8)), kPcToCurses[bg]);
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
      // Terminals with 64 pairs (the Linux console) have one too few for all the
      // combinations; grey on black takes pair 0, the terminal's own colours.
      colours_ = 8;
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 8; ++fg)
          if (const int pair = EightColourPair(fg, bg))
            init_pair(static_cast<short>(pair), kPcToCurses[fg], kPcToCurses[bg]);
    }
  }

  void Render(const Cell& cell, cchar_t& out) const {
    const int fg = cell.attr & 0x0F;
    const int bg = (cell.attr >> 4) & 0x07;
    attr_t attrs = A_NORMAL;
    short pair = 0;
    if (colours_ == 16) {
      pair = static_cast<short>(bg * 16 + fg + 1);
    } else {
      // Without the bright colours the bright half is the bold form.
      if (fg & 8) attrs |= A_BOLD;
      if (colours_ == 8) {
        pair = static_cast<short>(EightColourPair(fg & 7, bg));
      } else if (bg != 0) {
        attrs |= A_REVERSE;
      }
    }
    wchar_t glyph[2] = {static_cast<wchar_t>(CodePageToUnicode(cell.ch)), 0};
    setcchar(&out, glyph, attrs, pair, nullptr);
  }

  // Moves what the terminal library wrote into the writer, and sends it on.
  void Collect() {
    std::fflush(library_);
    const int fd = fileno(library_);
    const off_t end = lseek(fd, 0, SEEK_CUR);
    if (end > 0) {
      std::string bytes(static_cast<size_t>(end), '\0');
      size_t got = 0;
      while (got < bytes.size()) {
        const ssize_t r =
            pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (r > 0) {
          got += static_cast<size_t>(r);
        } else if (!(r < 0 && errno == EINTR)) {
          break;
        }
      }
      bytes.resize(got);
      writer_->Append(bytes);
      // Only what lies before the write position is ever read, so the truncation
      // merely keeps the file small.
      (void)!ftruncate(fd, 0);
      lseek(fd, 0, SEEK_SET);
    }
    writer_->Send();
  }

  void Resize() {
    winsize ws{};
    if (ioctl(terminalFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      set_term(sp_);
      resize_term(ws.ws_row, ws.ws_col);
    }
    Invalidate();
  }

  void Invalidate() {
    drawnValid_ = false;
    dirty_ = true;
    set_term(sp_);
    clearok(curscr, TRUE);
  }

  void Paint(const ScreenModel& screen) {
    dirty_ = false;
    set_term(sp_);
    // A terminal smaller than the screen shows its top-left part.
    const int rows = std::min(ScreenModel::kRows, LINES);
    const int cols = std::min(ScreenModel::kCols, COLS);
    std::array<cchar_t, ScreenModel::kCols> line{};
    for (int row = 1; row <= rows; ++row) {
      bool same = drawnValid_;
      for (int col = 1; col <= ScreenModel::kCols && same; ++col)
        same = drawn_[row - 1][col - 1] == screen.At(col, row);
      if (same) continue;
      for (int col = 1; col <= ScreenModel::kCols; ++col) {
        drawn_[row - 1][col - 1] = screen.At(col, row);
        Render(drawn_[row - 1][col - 1], line[col - 1]);
      }
      mvwadd_wchnstr(stdscr, row - 1, 0, line.data(), cols);
    }
    drawnValid_ = true;
    const bool cursorShown = screen.CursorX() <= cols && screen.CursorY() <= rows;
    if (cursorShown) wmove(stdscr, screen.CursorY() - 1, screen.CursorX() - 1);
    if (cursorShown != cursorVisible_) {
      curs_set(cursorShown ? 1 : 0);
      cursorVisible_ = cursorShown;
    }
    wnoutrefresh(stdscr);
    doupdate();
  }

  SCREEN* sp_;
  FILE* library_;  // what the terminal library writes to, in memory
  int terminalFd_;
  std::unique_ptr<ConsoleWriter> writer_;
  bool alternateScreen_;
  int colours_ = 0;
  bool finished_ = false;
  bool drawnValid_ = false;
  bool cursorVisible_ = true;
  sig_atomic_t resizesSeen_ = 0;
  unsigned resumesSeen_ = 0;
  std::array<std::array<Cell, ScreenModel::kCols>, ScreenModel::kRows> drawn_{};
};

}  // namespace

std::unique_ptr<ConsoleDisplay> MakeCursesDisplay(FILE* out, FILE* in, const char* termType) {
  const char* type = termType ? termType : std::getenv("TERM");
  if (type == nullptr || *type == '\0' || std::strcmp(type, "dumb") == 0) return nullptr;
  UseUtf8Locale();
  const int terminalFd = fileno(out);
  termios found{};
  const bool tty = isatty(terminalFd) && tcgetattr(terminalFd, &found) == 0;
  FILE* library = MemoryFile();
  if (library == nullptr) return nullptr;
  SCREEN* sp = nullptr;
  {
    TerminalSizeInEnvironment size(terminalFd);
    sp = newterm(type, library, in);
  }
  if (sp == nullptr) {
    std::fclose(library);
    return nullptr;
  }
  set_term(sp);
  if (Capability("cup").empty()) {
    // Nothing to draw a screen with: the plain writer does better.
    endwin();
    delscreen(sp);
    std::fclose(library);
    return nullptr;
  }
  auto writer = std::make_unique<ConsoleWriter>(terminalFd);
  if (tty) GuardTerminalModes(terminalFd, found);
  GuardExitSequence(Capability("sgr0") + Capability("cnorm") + Capability("rmcup"));
  GuardExitDescriptor(writer->Descriptor());
  const bool alternate = !Capability("smcup").empty();
  // Keys are read elsewhere; the library must neither wait for nor peek at them.
  typeahead(-1);
  noecho();
  intrflush(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  struct sigaction sa {};
  sa.sa_handler = OnResize;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
  return std::make_unique<CursesDisplay>(sp, library, terminalFd, std::move(writer), alternate);
}

}  // namespace tovrix
