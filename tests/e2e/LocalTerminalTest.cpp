// The real binary with the sysop's terminal on a pseudo-terminal: the last screen
// stays readable after the end, the terminal modes come back, and the break key
// ends the program while it counts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ProgramRun.h"

namespace {

using tovrix::ChildFd;
using tovrix::CleanEnvironment;
using tovrix::Group;
using tovrix::Launch;
using tovrix::ProgramRun;
using tovrix::Pty;
using tovrix::PtyOptions;

// tovrix as the foreground job of its own terminal.
class TerminalRun {
 public:
  explicit TerminalRun(std::vector<std::string> args) {
    Launch launch;
    launch.program = TOVRIX_BINARY;
    launch.args = std::move(args);
    launch.env = CleanEnvironment({"TERM=xterm-256color"});
    launch.in = launch.out = launch.err = ChildFd::Of(terminal_.slave);
    launch.group = Group::NewSession;
    launch.controllingTerminal = 0;
    run_ = std::make_unique<ProgramRun>(launch);
  }
  bool Started() const { return run_ != nullptr; }

  // Reads the terminal until the text shows up or the time is over.
  bool WaitFor(const std::string& text, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (output_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      Read(20);
    }
    return true;
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(terminal_.master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void Signal(int sig) { run_->Signal(sig); }
  // The exit code, or -1 when the program did not end in time.
  int Wait(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::optional<int> status;
    while (!(status = run_->TryReap())) {
      if (std::chrono::steady_clock::now() > end) return -1;
      Read(20);
    }
    while (Read(50)) {
    }
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 1000 + WTERMSIG(*status);
  }
  const std::string& Output() const { return output_; }
  // What the terminal shows once the program has left full-screen mode.
  std::string AfterFullScreen() const {
    const size_t at = output_.rfind("\x1b[?1049l");
    return at == std::string::npos ? std::string() : output_.substr(at);
  }
  bool ModesRestored() const {
    termios now{};
    const termios& before = terminal_.before;
    if (tcgetattr(terminal_.slave, &now) != 0) return false;
    return now.c_lflag == before.c_lflag && now.c_iflag == before.c_iflag &&
           now.c_oflag == before.c_oflag && now.c_cc[VMIN] == before.c_cc[VMIN] &&
           now.c_cc[VINTR] == before.c_cc[VINTR] && now.c_cc[VSUSP] == before.c_cc[VSUSP];
  }

 private:
  bool Read(int ms) {
    pollfd p{terminal_.master, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(terminal_.master, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<size_t>(n));
    return true;
  }
  // The sysop's terminal: 80 x 25, in the modes a shell leaves it in.
  Pty terminal_{PtyOptions{false, 0, 25, 80}};
  std::unique_ptr<ProgramRun> run_;
  std::string output_;
};

TEST(LocalTerminalE2e, UsageStaysReadableAndTheTerminalComesBack) {
  TerminalRun run({});
  ASSERT_TRUE(run.Started());
  EXPECT_EQ(run.Wait(10000), 0);
  const std::string after = run.AfterFullScreen();
  EXPECT_NE(after.find("Tovrix v"), std::string::npos) << run.Output();
  EXPECT_NE(after.find("Syntax:"), std::string::npos);
  EXPECT_NE(after.find("\xE2\x94\x80"), std::string::npos) << "the banner's line glyph";
  EXPECT_TRUE(run.ModesRestored());
}

// A configuration file that another node holds: the program retries once a second,
// with the break key still counting.
class LocalTerminalE2eHeldConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tovrix-term-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    cfg_ = (dir_ / "HOST.CFG").string();
    std::ofstream(cfg_, std::ios::binary) << std::string(19934, '\0');
    fd_ = open(cfg_.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd_, F_OFD_SETLK, &lock), 0);
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
  std::string cfg_;
  int fd_ = -1;
};

TEST_F(LocalTerminalE2eHeldConfig, BreakEndsTheProgramWith255) {
  struct Case {
    const char* name;
    bool byKey;  // Ctrl-C on the terminal, else SIGINT by kill
  };
  for (const Case c : {Case{"Ctrl-C", true}, Case{"kill -INT", false}}) {
    SCOPED_TRACE(c.name);
    TerminalRun run({cfg_, "1", "LOCAL"});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitFor("Tovrix v", 5000)) << run.Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // inside the retry wait
    if (c.byKey) {
      run.Type("\x03");
    } else {
      run.Signal(SIGINT);
    }
    EXPECT_EQ(run.Wait(5000), 255);
    EXPECT_NE(run.AfterFullScreen().find("^C"), std::string::npos) << run.Output();
    EXPECT_TRUE(run.ModesRestored());
  }
}

TEST_F(LocalTerminalE2eHeldConfig, TerminationPutsTheTerminalBack) {
  TerminalRun run({cfg_, "1", "LOCAL"});
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitFor("Tovrix v", 5000)) << run.Output();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(5000), 0);  // ended as a lost call, inside the retry wait
  EXPECT_NE(run.AfterFullScreen().find("CARRIER LOST!"), std::string::npos) << run.Output();
  EXPECT_NE(run.Output().find("\x1b[?1049l"), std::string::npos) << "full-screen mode left";
  EXPECT_TRUE(run.ModesRestored());
}

}  // namespace
