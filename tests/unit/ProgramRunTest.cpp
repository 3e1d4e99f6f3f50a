// The launcher every end-to-end test and the program benchmark start the real
// program with: a child gets exactly what it is given and nothing of the test's.
#include "tests/support/ProgramRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tovrix {
namespace {

// Everything the child wrote on the pipe, to its end, and its wait status.
std::string Output(ProgramRun& run, int* status = nullptr) {
  std::string out;
  // The limit is looked at only after a read that brought no data, so a child that keeps writing
  // is read on until it stops.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    char buf[4096];
    const ssize_t r = read(run.out(), buf, sizeof buf);
    if (r > 0) {
      out.append(buf, static_cast<size_t>(r));
      continue;
    }
    // Zero is the end of the pipe, reached when the last copy of its write end is closed, a
    // grandchild's included. A negative result counts as nothing there yet and is tried again
    // after 2 ms.
    if (r == 0 || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Reaping comes after the draining: a child with more output than the pipe holds would block in
  // its write and not exit while the parent waited for it.
  const int s = run.Reap();
  if (status) *status = s;
  return out;
}

// The script is args[1], which the first test reads back to build the command line it expects.
Launch Shell(const std::string& script) {
  Launch l;
  l.program = "sh";
  l.args = {"-c", script};
  l.out = ChildFd::Pipe();
  return l;
}

// Fields of /proc/PID/stat after the command name: state is [0], pgrp [2], session [3].
std::vector<std::string> StatFields(pid_t pid) {
  // A process that no longer exists leaves the stream unopened, the text empty and so the result
  // empty, which Gone() relies on.
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may itself hold blanks or a ')', so the last one
  // counts. From "42 (a) b) S 1 42 42" the fields are S, 1, 42, 42; the +2 skips the parenthesis
  // and the blank after it.
  const size_t close = all.rfind(')');
  std::istringstream rest(close == std::string::npos ? "" : all.substr(close + 2));
  std::vector<std::string> fields;
  for (std::string w; rest >> w;) fields.push_back(w);
  return fields;
}

TEST(ProgramRun, TheChildGetsItsArgumentsEnvironmentDirectoryAndStreams) {
  const std::string dir = std::filesystem::temp_directory_path().string();
  Launch l;
  l.program = "env";  // looked up in the child's PATH
  l.argv0 = "shown-name";
  l.env = {"PATH=/usr/bin:/bin", "ONLY=this"};
  l.out = ChildFd::Pipe();
  ProgramRun env(l);
  EXPECT_EQ(Output(env), "PATH=/usr/bin:/bin\nONLY=this\n") << "nothing of the test's environment";

  // The arguments in /proc/PID/cmdline end in NUL bytes; with those removed they run together as
  // argv0, "-c" and the script. cat then copies the input up to its end, so the lines after it run
  // only once the input is closed.
  Launch sh = Shell("tr -d '\\0' < /proc/$$/cmdline; echo; pwd; cat; echo to-stderr >&2; exit 3");
  sh.argv0 = "shown-name";
  sh.cwd = dir;
  sh.in = ChildFd::Pipe();
  sh.err = ChildFd::AsStdout();
  ProgramRun run(sh);
  // Four bytes fit into an empty pipe, so this write cannot block even if the shell has not
  // reached cat yet.
  ASSERT_EQ(write(run.in(), "keys", 4), 4);
  run.CloseIn();
  int status = 0;
  // "keys" has no newline, so the stderr text follows it directly. Both streams share one pipe,
  // which keeps them in the order they were written.
  EXPECT_EQ(Output(run, &status), "shown-name-c" + sh.args[1] + "\n" + dir + "\nkeysto-stderr\n");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(ProgramRun, CleanEnvironmentAddsAndReplacesByName) {
  // TERM comes twice, and the later value wins at the later place: the result has PATH before
  // TERM=xterm, not TERM in the place where dumb stood.
  const std::vector<std::string> env =
      CleanEnvironment({"TERM=dumb", "PATH=/opt/bin", "TERM=xterm"});
  std::vector<std::string> want = {"LANG=C.UTF-8"};
  // TZ is handed on from the test's own environment, so it is expected only where that has it.
  if (const char* tz = std::getenv("TZ")) want.push_back(std::string("TZ=") + tz);
  want.push_back("PATH=/opt/bin");
  want.push_back("TERM=xterm");
  EXPECT_EQ(env, want);
}

// Only the standard three and what is handed down reach the child, also while
// other threads start children of their own: a stray copy of a caller's line in
// another node's process would keep that line from ever hanging up.
TEST(ProgramRun, OnlyTheNamedDescriptorsReachTheChild) {
  int leaked[2];
  ASSERT_EQ(pipe(leaked), 0);  // not close-on-exec
  int handed[2];
  ASSERT_EQ(pipe(handed), 0);
  // The text is in the pipe and the write end closed before the launch, so the child's cat gets
  // "down" and then the end of input instead of waiting for more.
  ASSERT_EQ(write(handed[1], "down", 4), 4);
  close(handed[1]);

  Launch l;
  l.program = "sh";
  l.args = {"-c", "cat <&9; echo; ls /proc/self/fd | tr '\\n' ' '"};
  l.out = ChildFd::Pipe();
  // The pair is the parent's descriptor and the number it has in the child. The parent's own copy
  // stays open and is closed below.
  l.passDown = {{handed[0], 9}};
  ProgramRun run(l);
  // ls lists the descriptor it reads the listing through, the lowest free one.
  EXPECT_EQ(Output(run), "down\n0 1 2 3 9 ");
  close(handed[0]);

  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  // The vector has its full size before the first thread starts and each thread writes its own
  // element, so no lock is needed; the strings are read after the joins.
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] {
      Launch each;
      each.program = "ls";
      each.args = {"/proc/self/fd"};
      // With new pipes for input and output, the launches hold many pipe ends open at the same
      // moment. One that slipped into another child would lengthen that child's listing.
      each.in = ChildFd::Pipe();
      each.out = ChildFd::Pipe();
      each.err = ChildFd::AsStdout();
      ProgramRun run(each);
      seen[i] = Output(run);
    });
  for (std::thread& t : threads) t.join();
  for (const std::string& s : seen) EXPECT_EQ(s, "0\n1\n2\n3\n");
  close(leaked[0]);
  close(leaked[1]);
}

TEST(ProgramRun, SignalsStartAtTheirDefaultsWhateverTheParentSet) {
  struct sigaction ignore {
  }, oldPipe{}, oldInt{};
  ignore.sa_handler = SIG_IGN;
  // Ignored signals and the blocked mask survive an exec, unlike handlers, so a launcher that did
  // not reset them would pass them on.
  sigaction(SIGPIPE, &ignore, &oldPipe);
  sigaction(SIGINT, &ignore, &oldInt);
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &block, &oldMask);

  Launch l;
  l.program = "grep";
  // grep reads its own status and is started directly, with no shell between that could change the
  // signals first.
  l.args = {"-E", "^Sig(Ign|Blk)", "/proc/self/status"};
  l.out = ChildFd::Pipe();
  ProgramRun run(l);
  const std::string out = Output(run);

  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);
  sigaction(SIGINT, &oldInt, nullptr);
  // Bit n-1 stands for signal n. Inherited settings would show SIGTERM (15) as 4000 in SigBlk, and
  // SIGINT (2) with SIGPIPE (13) as 1002 in SigIgn.
  EXPECT_EQ(out, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST(ProgramRun, SessionsGroupsAndTheControllingTerminal) {
  struct Case {
    const char* what;
    Group group;
    bool terminal;
    bool ownGroup, ownSession;
    // Null where the answer depends on whether the test itself runs on a terminal; it is then not
    // compared.
    const char* tty;  // what opening /dev/tty gives
  };
  const std::vector<Case> cases = {
      {"inherited", Group::Inherit, false, false, false, nullptr},
      {"a background job", Group::NewGroup, false, true, false, nullptr},
      {"a session without a terminal", Group::NewSession, false, true, true, "none\n"},
      {"a terminal's first program", Group::NewSession, true, true, true, "ok\n"},
  };
  const std::vector<std::string> mine = StatFields(getpid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pty pty;
    // A failed redirection on exec ends a POSIX shell, so it is tried in a subshell. The final
    // read keeps the shell alive while its /proc entry is looked at.
    Launch l = Shell("( exec 3</dev/tty ) 2>/dev/null && echo ok || echo none; read line");
    l.in = ChildFd::Of(pty.slave);
    l.group = c.group;
    // The number is the child's descriptor: 0 is its standard input, here the slave side of the
    // pty.
    if (c.terminal) l.controllingTerminal = 0;
    ProgramRun run(l);
    std::string first;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (first.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      char buf[64];
      const ssize_t r = read(run.out(), buf, sizeof buf);
      if (r > 0)
        first.append(buf, static_cast<size_t>(r));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::vector<std::string> stat = StatFields(run.pid());
    ASSERT_GE(stat.size(), 4u);
    // A group or session carries the pid of its leader. A new session also makes a new group,
    // which is why both session cases expect ownGroup as well.
    EXPECT_EQ(stat[2] == std::to_string(run.pid()), c.ownGroup);
    EXPECT_EQ(stat[3] == std::to_string(run.pid()), c.ownSession);
    if (!c.ownGroup) {
      EXPECT_EQ(stat[2], mine[2]);
    }
    if (c.tty) {
      EXPECT_EQ(first, c.tty);
    }
    // The newline ends the shell's read with success, and that is the exit status checked below.
    ASSERT_EQ(write(pty.master, "\n", 1), 1);
    const int status = run.Reap();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

// Gone, or a zombie waiting for whoever adopted it.
bool Gone(pid_t pid) {
  const std::vector<std::string> stat = StatFields(pid);
  return stat.empty() || stat[0] == "Z" || stat[0] == "X";
}

TEST(ProgramRun, DroppingARunKillsWhatItStartedAndReleaseHandsItOver) {
  pid_t grandchild = -1;
  {
    // The shell prints the pid of its background sleep and waits for it, so both are alive when
    // the run is dropped. Thirty seconds is longer than the waits here, so the sleep cannot seem
    // killed by ending on its own.
    Launch l = Shell("sleep 30 & echo $!; wait");
    l.group = Group::NewGroup;
    ProgramRun run(l);
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      char buf[32];
      const ssize_t r = read(run.out(), buf, sizeof buf);
      if (r > 0)
        line.append(buf, static_cast<size_t>(r));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    grandchild = std::atoi(line.c_str());
    // atoi gives 0 when no pid was printed, and the checks below must not go on with that.
    ASSERT_GT(grandchild, 1);
    ASSERT_FALSE(Gone(grandchild));
  }
  // The kill takes effect at some moment after the signal is sent, so the end is polled for.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!Gone(grandchild) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(Gone(grandchild)) << "the run's whole group goes with it";

  pid_t released = -1;
  {
    Launch l = Shell("exit 7");
    l.out = ChildFd::Null();
    // The temporary is destroyed at the end of this statement, after Release has given the pid
    // away; the exit status 7 below shows the child was neither killed nor reaped.
    released = ProgramRun(l).Release();
  }
  int status = 0;
  ASSERT_EQ(waitpid(released, &status, 0), released) << "still there for its new owner to reap";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
}

TEST(ProgramRun, WhatCannotStartIsAnErrorInTheParent) {
  struct Case {
    const char* what;
    std::string program, cwd, message;
  };
  const std::vector<Case> cases = {
      {"no such file", "/nonexistent/tovrix", "", "cannot start /nonexistent/tovrix (exec)"},
      {"not in PATH", "no-such-tool-anywhere", "", "no-such-tool-anywhere is not in PATH="},
      {"no such directory", "/bin/true", "/nonexistent", "cannot start /bin/true (chdir)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Launch l;
    l.program = c.program;
    l.cwd = c.cwd;
    try {
      ProgramRun run(l);
      ADD_FAILURE() << "started";
    } catch (const std::runtime_error& e) {
      // rfind from position 0 matches only at the start, so this compares a prefix and the message
      // may go on, as with the value after PATH=.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace tovrix
