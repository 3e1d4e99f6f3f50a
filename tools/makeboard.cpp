// makeboard <dir>: writes the sample host into dir and says how to start tovrix on it.
//
// The host's records name their directories as DOS paths. The board's directory
// becomes C:\<NAME> (its own name, upper case), with drive C mapped to the
// directory above it through TOVRIX_DRIVE_C.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "tools/board/SampleBoard.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <dir>\n  writes a sample host (VORN.CFG, USERS.DAT, ...) into dir\n",
                 argc > 0 ? argv[0] : "makeboard");
    return 2;
  }
  try {
    fs::create_directories(argv[1]);
    const fs::path dir = fs::canonical(argv[1]);
    std::string name = dir.filename().string();
    if (name.empty() || dir == dir.root_path()) {
      std::fprintf(stderr, "makeboard: %s: choose a directory below the root\n", argv[1]);
      return 2;
    }
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const std::string hostDirDos = "C:\\" + name;
    if (hostDirDos.size() + 8 > 60) {
      std::fprintf(stderr, "makeboard: %s: the directory name is too long for the host's records\n",
                   argv[1]);
      return 2;
    }
    const tovrix::BoardBuilder board = tovrix::MakeSampleBoard(hostDirDos);
    board.WriteTo(dir.string(), "VORN.CFG");

    const std::string drive = dir.parent_path().string();
    std::printf("Wrote the sample host to %s:\n", dir.c_str());
    std::printf("  VORN.CFG    configuration record (%zu bytes), host directory %s\n",
                board.ConfigBytes().size(), hostDirDos.c_str());
    std::printf("  USERS.DAT   %zu callers (0 = SYSOP)\n", board.users.size());
    std::printf("  %zu more files (message indexes MINDEX.nn, INFO\\ and ALTINFO\\ texts, TX.CFG)\n",
                board.files.size());
    std::printf("\nStart tovrix on it (TX.CFG is read beside the program, hence the link):\n");
    std::printf("  ln -sf \"$(realpath build/tovrix)\" %s/tovrix\n", dir.c_str());
    std::printf("  TOVRIX_DRIVE_C=%s %s/tovrix %s/VORN.CFG 1 LOCAL\n", drive.c_str(), dir.c_str(),
                dir.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "makeboard: %s\n", e.what());
    return 1;
  }
}
