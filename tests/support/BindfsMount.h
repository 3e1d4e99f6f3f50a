// A directory mounted onto another through bindfs (FUSE) for the time of a test, or
// the reason this machine cannot mount one (no /dev/fuse, no bindfs, a refused
// mount), for the test to skip with.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/ProgramRun.h"

namespace tovrix::testing {

class BindfsMount {
 public:
  BindfsMount(const std::string& source, const std::string& mountPoint,
              const std::vector<std::string>& options)
      : mountPoint_(mountPoint) {
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      whyNot_ = "no FUSE here: /dev/fuse: " + std::string(std::strerror(errno));
      return;
    }
    std::vector<std::string> args = options;
    args.push_back(source);
    args.push_back(mountPoint);
    const std::optional<std::string> failed = RunTool("bindfs", args);
    if (failed) {
      whyNot_ = *failed;
      return;
    }
    // bindfs returns once the mount is in place.
    if (!InMountTable()) {
      whyNot_ = "bindfs ended well but " + mountPoint + " is not in the mount table";
      return;
    }
    mounted_ = true;
  }
  ~BindfsMount() {
    // Lazily: a descriptor a failed test left open must not keep the mount.
    if (mounted_) RunTool("fusermount3", {"-u", "-z", mountPoint_});
  }
  BindfsMount(const BindfsMount&) = delete;
  BindfsMount& operator=(const BindfsMount&) = delete;

  bool Mounted() const { return mounted_; }
  // Why not, in words for GTEST_SKIP.
  const std::string& WhyNot() const { return whyNot_; }

 private:
  // Runs a tool to its end: nothing when it exited with 0, else what went wrong.
  static std::optional<std::string> RunTool(const std::string& tool,
                                            const std::vector<std::string>& args) {
    Launch launch;
    launch.program = tool;
    launch.args = args;
    launch.err = ChildFd::Pipe();
    try {
      ProgramRun run(launch);
      const int status = run.Reap();
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
      std::string said;
      char buf[512];
      for (ssize_t n; (n = read(run.err(), buf, sizeof buf)) > 0;) said.append(buf, n);
      while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
      const std::string how = WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                                : "signal " + std::to_string(WTERMSIG(status));
      return tool + " failed (" + how + ")" + (said.empty() ? "" : ": " + said);
    } catch (const std::exception& e) {
      return tool + " could not be started: " + e.what() +
             " (scripts/test installs bindfs and fuse3, see TOVRIX_PACKAGES in scripts/lib.sh)";
    }
  }

  bool InMountTable() const {
    std::ifstream in("/proc/self/mountinfo");
    const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return table.find(" " + mountPoint_ + " ") != std::string::npos;
  }

  std::string mountPoint_;
  bool mounted_ = false;
  std::string whyNot_;
};

}  // namespace tovrix::testing
