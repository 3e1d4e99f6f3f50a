// makeboard [--force] <dir> (installed as tovrix-makeboard): writes the sample host into dir and
// says how to start tovrix on it.
//
// The host's records name their directories as DOS paths. The board's directory
// becomes C:\<NAME> (its own name, upper case), with drive C mapped to the
// directory above it through TOVRIX_DRIVE_C.
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "tools/board/MakeboardCommand.h"

namespace {

// The tovrix that came with this program: installed beside it (bin/tovrix for
// bin/tovrix-makeboard), or built one directory up (build/tovrix for
// build/tools/makeboard).
std::string TovrixBesideUs() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  for (const std::filesystem::path& dir : {self.parent_path(), self.parent_path().parent_path()}) {
    const std::filesystem::path tovrix = dir / "tovrix";
    if (std::filesystem::is_regular_file(tovrix, ec)) return tovrix.string();
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Built as makeboard, installed as tovrix-makeboard: its texts use the name it was run by.
  const std::string name =
      argc > 0 && argv[0][0] != '\0' ? std::filesystem::path(argv[0]).filename().string() : "";
  return tovrix::RunMakeboard(args, std::cout, std::cerr, TovrixBesideUs(),
                              name.empty() ? "makeboard" : name);
}
