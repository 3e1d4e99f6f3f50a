/*
 * Runs the makeboard command in-process through RunMakeboard and checks its exit code, its two
 * output streams and the files it leaves in a temporary directory made for each test. Run empties
 * both streams before each call, so what a test reads afterwards belongs to the latest call alone.
 * The expected USERS.DAT is built by MakeSampleBoard from the DOS path that the command must
 * derive from the host directory, so a wrong derivation shows up as differing bytes.
 */
#include "tools/board/MakeboardCommand.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/board/SampleBoard.h"

namespace tovrix {
namespace {

namespace fs = std::filesystem;

class MakeboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tovrix-makeboard-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so it needs the string's own writable buffer,
    // and root_ can be taken from tmpl only after the call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec, so cleanup does not throw out
    // of TearDown.
    fs::remove_all(root_, ec);
  }

  int Run(const std::vector<std::string>& args, const std::string& tovrix = "/opt/tx/tovrix") {
    out_.str("");
    err_.str("");
    return RunMakeboard(args, out_, err_, tovrix);
  }
  std::string Path(const std::string& rel) const { return (root_ / rel).string(); }
  // A file that can't be opened reads as an empty string, so a missing file fails a comparison
  // with real content instead of throwing.
  static std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  static void Write(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a following Run looks at it.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Upper(std::string s) {
    // toupper is undefined for negative values other than EOF, hence the step through unsigned
    // char.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
  // USERS.DAT as the sample board writes it for a directory of that name.
  static std::string SampleUsers(const std::string& dosDir) {
    return MakeSampleBoard(dosDir).UsersDat();
  }

  fs::path root_;
  std::ostringstream out_, err_;
};

TEST_F(MakeboardTest, WritesABoardAndPrintsCommandsThatStartTovrixOnIt) {
  // The parent directory serves as the drive and the last name as the host directory:
  // <root>/c/VORN must give C:\VORN, with TOVRIX_DRIVE_C set to <root>/c.
  const std::string dir = Path("c/VORN");
  ASSERT_EQ(Run({dir}), 0) << err_.str();
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(Read(dir + "/USERS.DAT"), SampleUsers("C:\\VORN"));
  EXPECT_EQ(fs::file_size(dir + "/VORN.CFG"), 19934u);
  EXPECT_TRUE(fs::exists(dir + "/TX.CFG"));
  const std::string out = out_.str();
  EXPECT_NE(out.find("host directory C:\\VORN\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  ln -sf /opt/tx/tovrix " + dir + "/tovrix\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  TOVRIX_DRIVE_C=" + Path("c") + " " + dir + "/tovrix " + dir +
                     "/VORN.CFG 1 LOCAL\n"),
            std::string::npos)
      << out;
}

TEST_F(MakeboardTest, PrintedPathsArePastableShellWords) {
  struct Case {
    std::string tovrix;  // where the program is, as makeboard found it
    std::string board;   // the board directory below root
    std::string link;    // the ln line makeboard prints, with <root> for the root
  };
  // An empty program path makes the command print a realpath substitution, double-quoted so that
  // the shell still expands it. Other paths get single quotes only where a space or a quote needs
  // them. A quote inside closes the quoting, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  const std::vector<Case> cases = {
      {"", "c/VORN", "  ln -sf \"$(realpath build/tovrix)\" <root>/c/VORN/tovrix\n"},
      {"/home/sys op/build/tovrix", "d/VORN",
       "  ln -sf '/home/sys op/build/tovrix' <root>/d/VORN/tovrix\n"},
      {"/b/tovrix", "my c/BBS", "  ln -sf /b/tovrix '<root>/my c/BBS/tovrix'\n"},
      {"/b/tovrix", "it's/BBS", "  ln -sf /b/tovrix '<root>/it'\\''s/BBS/tovrix'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board + " / " + c.tovrix);
    ASSERT_EQ(Run({Path(c.board)}, c.tovrix), 0) << err_.str();
    std::string link = c.link;
    // The placeholder is six characters long and must occur in each link, since replace throws
    // when find returns npos. In the quoted cases it stands inside the quotes, so the root is
    // quoted along with the rest.
    link.replace(link.find("<root>"), 6, root_.string());
    EXPECT_NE(out_.str().find(link), std::string::npos) << out_.str();
  }
}

TEST_F(MakeboardTest, AnExistingBoardIsKeptUnlessForced) {
  // Any of the host's two main files, in any case, marks a board.
  for (const std::string name : {"USERS.DAT", "users.dat", "VORN.CFG", "Vorn.Cfg"}) {
    SCOPED_TRACE(name);
    const std::string dir = Path("board-" + name);
    Write(dir + "/" + name, "the sysop's own");
    // A second file that the sample also writes: it must survive the refusal below and be replaced
    // once the run is forced.
    Write(dir + "/MINDEX.00", "old index");

    EXPECT_EQ(Run({dir}), 1);
    EXPECT_EQ(out_.str(), "");
    // The message gives the file name as it is spelled on disk, not in a normalised form.
    EXPECT_EQ(err_.str(), "makeboard: " + dir + " already holds a board (" + name +
                              "); nothing written. --force writes the sample over it.\n");
    EXPECT_EQ(Read(dir + "/" + name), "the sysop's own");
    EXPECT_EQ(Read(dir + "/MINDEX.00"), "old index");
    EXPECT_FALSE(fs::exists(dir + "/TX.CFG"));

    // Both spellings of the option, once before and once after the directory. The second run also
    // overwrites the board that the first one has just written.
    for (const std::vector<std::string>& forced :
         {std::vector<std::string>{"--force", dir}, std::vector<std::string>{dir, "-f"}}) {
      EXPECT_EQ(Run(forced), 0) << err_.str();
      EXPECT_EQ(err_.str(), "");
    }
    // The DOS path is upper case whatever the host spelling: board-Vorn.Cfg becomes
    // C:\BOARD-VORN.CFG.
    EXPECT_EQ(Read(dir + "/USERS.DAT"), SampleUsers("C:\\BOARD-" + Upper(name)));
    EXPECT_NE(Read(dir + "/MINDEX.00"), "old index");
  }
}

TEST_F(MakeboardTest, OtherFilesAreNoBoard) {
  const std::string dir = Path("notes");
  Write(dir + "/README.TXT", "notes");
  // This name merely begins like a main file, so the check has to compare whole names.
  fs::create_directories(dir + "/USERS.DAT.d");
  ASSERT_EQ(Run({dir}), 0) << err_.str();
  EXPECT_EQ(Read(dir + "/README.TXT"), "notes");
  EXPECT_EQ(Read(dir + "/USERS.DAT"), SampleUsers("C:\\NOTES"));
}

TEST_F(MakeboardTest, HelpAndBadCommandLines) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string problem;   // the first line on stderr; empty: help on stdout
    // Cases that leave this out keep true; only the one for the root directory turns it off.
    bool synopsis = true;  // the usage lines follow the problem
  };
  // Help wins even when --force and a directory are given, and an empty argument counts as no
  // directory at all.
  const std::vector<Case> cases = {
      {{"--help"}, 0, ""},
      {{"-h"}, 0, ""},
      {{"--force", "--help", Path("x")}, 0, ""},
      {{}, 2, "makeboard: no directory given"},
      {{"--force"}, 2, "makeboard: no directory given"},
      {{""}, 2, "makeboard: no directory given"},
      {{Path("a"), Path("b")}, 2, "makeboard: one directory only"},
      {{"--forse", Path("a")}, 2, "makeboard: unknown option --forse"},
      {{"-x", Path("a")}, 2, "makeboard: unknown option -x"},
      {{"/"}, 2, "makeboard: /: choose a directory below the root", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(Run(c.args), c.code);
    if (c.problem.empty()) {
      EXPECT_EQ(err_.str(), "");
      // Searching backwards from position 0 can match only at the very start, so this tests what
      // the text begins with.
      EXPECT_EQ(out_.str().rfind("usage: makeboard [--force] <dir>\n", 0), 0u) << out_.str();
      EXPECT_NE(out_.str().find("--force"), std::string::npos);
    } else {
      EXPECT_EQ(out_.str(), "");
      EXPECT_EQ(err_.str(), c.problem + "\n" +
                                (c.synopsis ? "usage: makeboard [--force] <dir>\n"
                                              "       makeboard --help\n"
                                            : ""));
    }
  }
  // Both names appear in the command lines above, so neither help nor a rejected call may have
  // created a directory.
  EXPECT_FALSE(fs::exists(Path("a")));
  EXPECT_FALSE(fs::exists(Path("x")));

  // Installed under another name, its texts say that name.
  std::ostringstream out, err;
  // Called directly because Run has no parameter for the program name, which must replace
  // makeboard in the problem line and in both usage lines.
  EXPECT_EQ(RunMakeboard({}, out, err, "", "tovrix-makeboard"), 2);
  EXPECT_EQ(err.str(),
            "tovrix-makeboard: no directory given\n"
            "usage: tovrix-makeboard [--force] <dir>\n"
            "       tovrix-makeboard --help\n");
}

TEST_F(MakeboardTest, ADirectoryNamedLikeAnOptionAfterDoubleDash) {
  const std::string dir = Path("-odd");
  // The double dash must be consumed: counted as an option or as a second directory, it would end
  // the run with 2.
  ASSERT_EQ(Run({"--", dir}), 0) << err_.str();
  EXPECT_EQ(Read(dir + "/USERS.DAT"), SampleUsers("C:\\-ODD"));
}

}  // namespace
}  // namespace tovrix
