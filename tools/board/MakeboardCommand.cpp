/*
 * Parses the makeboard command line, checks the target directory, has MakeSampleBoard build the
 * board in memory and writes it out with WriteTo. RunMakeboard keeps a fixed order: options first,
 * then BoardFileIn, and only then the first change on disk. The directory's real name becomes the
 * DOS path stored in the records, so it is settled and measured before the board is built. Last
 * come the printed start commands, with ShellWord quoting their paths.
 */
#include "tools/board/MakeboardCommand.h"

#include <exception>
#include <filesystem>
#include <optional>

#include "platform/DosPath.h"
#include "tools/board/SampleBoard.h"

namespace tovrix {

namespace {

namespace fs = std::filesystem;

std::string Synopsis(const std::string& name) {
  return "usage: " + name + " [--force] <dir>\n" + "       " + name + " --help\n";
}
constexpr const char* kAbout =
    "Writes a sample VORN host into <dir>, creating the directory when needed:\n"
    "VORN.CFG, USERS.DAT with six callers, message indexes, information files and\n"
    "a TX.CFG. The records name the directory C:\\<NAME> (its name in upper case),\n"
    "with drive C the directory above it (TOVRIX_DRIVE_C).\n"
    "  --force  write over a board that is already in <dir>\n"
    "  --help   show this text\n";

// The first file that shows dir holds a host already: its configuration record or
// its user file, in any case (DOS names are found without regard to case).
std::optional<std::string> BoardFileIn(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  // With ec given, a directory that cannot be opened yields an empty walk and counts as holding no
  // board. An error while stepping on still throws, and RunMakeboard's catch reports it.
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    const std::string upper = FoldDosName(name);
    if ((upper == "USERS.DAT" || upper == "VORN.CFG") && !e.is_directory(ec)) return name;
  }
  return std::nullopt;
}

// A path as a shell word that the sysop can paste.
std::string ShellWord(const std::string& s) {
  if (!s.empty() && s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                        "0123456789/._-+,:@%") == std::string::npos)
    return s;
  // Single quotes make the shell take everything literally except the quote itself, so that one
  // closes the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'. An empty string
  // becomes ''.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

int Usage(std::ostream& err, const std::string& name, const std::string& problem) {
  err << name << ": " << problem << "\n" << Synopsis(name);
  return 2;
}

}  // namespace

int RunMakeboard(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const std::string& tovrixPath, const std::string& command) {
  bool force = false;
  bool optionsDone = false;
  std::vector<std::string> dirs;
  for (const std::string& a : args) {
    if (!optionsDone && a == "--") {
      optionsDone = true;
    } else if (!optionsDone && (a == "--help" || a == "-h")) {
      out << Synopsis(command) << kAbout;
      return 0;
    } else if (!optionsDone && (a == "--force" || a == "-f")) {
      force = true;
    } else if (!optionsDone && a.size() > 1 && a[0] == '-') {
      // A lone - has size 1 and falls through to the directories, as does anything after --.
      return Usage(err, command, "unknown option " + a);
    } else {
      dirs.push_back(a);
    }
  }
  if (dirs.size() != 1 || dirs[0].empty())
    return Usage(err, command, dirs.size() > 1 ? "one directory only" : "no directory given");
  const std::string& arg = dirs[0];

  try {
    if (!force) {
      if (const std::optional<std::string> found = BoardFileIn(arg)) {
        err << command << ": " << arg << " already holds a board (" << *found
            << "); nothing written. --force writes the sample over it.\n";
        return 1;
      }
    }
    fs::create_directories(arg);
    // canonical needs an existing path, so it follows create_directories. It resolves . and links
    // too, so makeboard run on . still finds the directory's own name.
    const fs::path dir = fs::canonical(arg);
    const std::string name = FoldDosName(dir.filename().string());
    if (name.empty() || dir == dir.root_path()) {
      err << command << ": " << arg << ": choose a directory below the root\n";
      return 2;
    }
    const std::string hostDirDos = "C:\\" + name;
    if (hostDirDos.size() + 8 > 60) {
      err << command << ": " << arg << ": the directory name is too long for the host's records\n";
      return 2;
    }
    const BoardBuilder board = MakeSampleBoard(hostDirDos);
    board.WriteTo(dir.string(), "VORN.CFG");

    const std::string d = dir.string();
    // The realpath fallback bypasses ShellWord because the shell must expand it. TOVRIX_DRIVE_C is
    // the parent directory, so that C:\NAME leads to dir.
    out << "Wrote the sample host to " << d << ":\n"
        << "  VORN.CFG    configuration record (" << board.ConfigBytes().size()
        << " bytes), host directory " << hostDirDos << "\n"
        << "  USERS.DAT   " << board.users.size() << " callers (0 = SYSOP)\n"
        << "  " << board.files.size()
        << " more files (message indexes MINDEX.nn, INFO\\ and ALTINFO\\ texts, TX.CFG)\n"
        << "\nStart tovrix on it (TX.CFG is read beside the program, hence the link):\n"
        << "  ln -sf "
        << (tovrixPath.empty() ? "\"$(realpath build/tovrix)\"" : ShellWord(tovrixPath)) << " "
        << ShellWord(d + "/tovrix") << "\n"
        << "  TOVRIX_DRIVE_C=" << ShellWord(dir.parent_path().string()) << " "
        << ShellWord(d + "/tovrix") << " " << ShellWord(d + "/VORN.CFG") << " 1 LOCAL\n";
    return 0;
  } catch (const std::exception& e) {
    err << command << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace tovrix
