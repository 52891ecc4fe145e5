// Runs the built spectrel binary's save, show and --load: a control saved by one process is
// restored exactly by another in both forms, show prints lines --set replays, and bad or damaged
// files end with one line naming the file and what is wrong.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Starts spectrel as separate processes in a fresh folder for each test and compares the exit
// status, both output streams and the files written, mostly to the exact byte. Run is the one way
// out to the shell: it sends the streams to files in that folder, and ReadFile brings them back
// into an Outcome. Those files are overwritten by the next run, so an Outcome holds its own
// copies. The tests chain runs through saved files, so a control passes from process to process
// only in its stored form.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Gives an empty string for a file that cannot be opened, without failing. Two missing files would
// therefore compare equal, which is why a run's status is asserted before its files are compared.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Binary mode and std::string keep embedded zero bytes. The stream is closed on return, so a
// process started next sees the whole file.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Gives each test its own folder and the means to run commands in it. Commands start in that
// folder, so a test may use bare names as well as full paths; bare names are needed where a
// message must match exactly.
class SpectrelSave : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so the pattern has to be a writable string, and it
    // holds the real name only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "spectrel-save-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string Path(const std::string& name) const { return m_dir + "/" + name; }
  // The leading space lets the result be appended straight to an option or to another quoted path.
  std::string Quoted(const std::string& name) const { return " '" + Path(name) + "'"; }

  // Runs the binary through the shell; `pipe` may feed or take its standard streams.
  Outcome Run(const std::string& command) const {
    const std::string out = Path("stdout"), err = Path("stderr");
    // The redirections bind to the last command of a pipeline. For "a | b" the captured output,
    // errors and status are those of b alone.
    const std::string line = "cd '" + m_dir + "' && " + command + " >'" + out + "' 2>'" + err + "'";
    Outcome r;
    const int raw = std::system(line.c_str());
    // std::system returns a wait status, not an exit code, so it has to be unpacked. If the shell
    // did not exit normally the result is -1, which matches no expected status.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
  }
  // Standard input is empty, so a command that reads it ends instead of waiting. Tests that feed
  // input call Run directly.
  Outcome Spectrel(const std::string& args) const { return Run(Binary() + " " + args + " </dev/null"); }
  static std::string Binary() { return std::string("'") + SPECTREL_BINARY + "'"; }

  std::string m_dir;
};

// Every kind of option and --set form, so that each travels through the file.
const char kSettings[] =
    " --mode kryptonite --border single --grid off --scale-y off --ymin -81 --ymax -9 --size 4096 --window hamming"
    " --back-color 0x203040 --text-color 0x80000014 --set LineColorRight=0x0000FF --set ScaleXVisible=true"
    " --set ScaleFont.Name='DejaVu Sans' --set ScaleFont.Size=9.5 --set ScaleFont.Italic=true --set _cy=5000";

}  // namespace

TEST_F(SpectrelSave, ASavedControlIsRestoredExactlyByAnotherProcessInBothForms) {
  ASSERT_EQ(Spectrel(std::string("save") + kSettings + Quoted("direct.cfb")).status, 0);
  ASSERT_EQ(Spectrel(std::string("save --stream") + kSettings + Quoted("direct.bin")).status, 0);
  const std::string compound = ReadFile(Path("direct.cfb"));
  const std::string stream = ReadFile(Path("direct.bin"));
  // The eight bytes are the signature that opens every compound file.
  ASSERT_EQ(compound.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"), 0);
  // The bare stream begins with its version, 0x00000800, low byte first. The length 4 is given
  // explicitly because the literal begins with a zero byte and would otherwise be taken as empty.
  ASSERT_EQ(stream.compare(0, 4, std::string("\x00\x08\x00\x00", 4)), 0);

  // Each form read back and saved in each form gives the same bytes.
  const struct {
    // Each row loads one file, saves it in the form its option selects, and points to the bytes
    // that the direct save in that form gave. Crossing the forms shows that neither one drops a
    // property the other keeps.
    const char* from;
    const char* to;
    const char* option;
    const std::string* expected;
  } trips[] = {{"direct.cfb", "a.cfb", "", &compound},
               {"direct.cfb", "a.bin", " --stream", &stream},
               {"direct.bin", "b.cfb", "", &compound},
               {"direct.bin", "b.bin", " --stream", &stream}};
  for (const auto& t : trips) {
    Outcome r = Spectrel(std::string("save") + t.option + " --load" + Quoted(t.from) + Quoted(t.to));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(Path(t.to)), *t.expected) << t.from << " to " << t.to;
  }
  // Standard output carries the same bytes.
  Outcome piped = Spectrel("save --stream --load" + Quoted("direct.cfb") + " -");
  ASSERT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, stream);

  // A render of the loaded control is the render of the options themselves, at the stored size.
  const std::string drawn = std::string(" --mode kryptonite --border single --grid off --scale-y off --ymin -81") +
                            " --ymax -9 --size 4096 --window hamming --back-color 0x203040 --text-color 0x80000014" +
                            " --set LineColorRight=0x0000FF --set ScaleXVisible=true --set ScaleFont.Name='DejaVu Sans'" +
                            " --set ScaleFont.Size=9.5 --set ScaleFont.Italic=true --at 1";
  // The stored height of 5000 HIMETRIC is 5000 * 96 / 2540 = 188.98, so 189 pixels at 96 per inch.
  // The settings give no width, so 600 is the default one. The loaded render below gets no
  // --geometry and must find the same size in the file.
  ASSERT_EQ(Spectrel("render" + drawn + " --geometry 600x189 -o" + Quoted("options.png")).status, 0);
  Outcome loaded = Spectrel("render --at 1 --load" + Quoted("direct.bin") + " -o" + Quoted("loaded.png"));
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(ReadFile(Path("loaded.png")), ReadFile(Path("options.png")));
}

TEST_F(SpectrelSave, ShowPrintsTheStoredPropertiesAsLinesThatSetReplays) {
  ASSERT_EQ(Spectrel("save --geometry 192x144 --set GridVisible=false --set VisType=7 --set BackColor=0x8000000F" +
                     Quoted("doc.cfb"))
                .status,
            0);
  Outcome shown = Spectrel("show" + Quoted("doc.cfb"));
  ASSERT_EQ(shown.status, 0) << shown.err;
  // The size is stored in HIMETRIC: 192 * 2540 / 96 = 5080 and 144 * 2540 / 96 = 3810. Properties
  // that were not set appear with their defaults, and VisType given as 7 comes back as a number,
  // where glass is shown by name in a later test.
  EXPECT_EQ(shown.out,
            "_cx=5080\n_cy=3810\n"
            "BackColor=0x8000000F\nGridColor=0x707070\nScaleColor=0x8000000F\nTextColor=0x80000012\n"
            "LineColorLeft=0x40FF40\nLineColorRight=0x40FFFF\nBorderColor=0x000000\n"
            "VisType=7\nGridVisible=false\nScaleXVisible=1\nScaleYVisible=1\nBorderStyle=bNone\n"
            "ScaleFont.Name=Small Fonts\nScaleFont.Size=7\nScaleFont.Weight=400\nScaleFont.Charset=0\n"
            "ScaleFont.Italic=false\nScaleFont.Underline=false\nScaleFont.Strikethrough=false\n"
            "WindowArraySize=1024\nGridYMin=0\nGridYMax=100\nWindowFFTType=fftWindowNone\n");
  EXPECT_EQ(shown.err, "");

  // Replayed through --set onto a new control, the lines give the same file; the bare stream
  // shows the same lines, also read from standard input.
  ASSERT_EQ(Spectrel(std::string("save") + kSettings + Quoted("rich.cfb")).status, 0);
  Outcome rich = Spectrel("show" + Quoted("rich.cfb"));
  ASSERT_EQ(rich.status, 0);
  // sed turns each line into one --set= option. xargs splits at newlines only, so a value with a
  // space, such as the face name DejaVu Sans, stays a single argument.
  Outcome replay = Run(Binary() + " show rich.cfb | sed 's/^/--set=/' | xargs -d '\\n' " + Binary() + " save replayed.cfb");
  ASSERT_EQ(replay.status, 0) << replay.err;
  EXPECT_EQ(ReadFile(Path("replayed.cfb")), ReadFile(Path("rich.cfb")));
  // The lone "-" is standard output for save and standard input for show, so the stream passes
  // between them without a file.
  Outcome fromInput = Run(Binary() + " save --stream --load rich.cfb - | " + Binary() + " show -");
  ASSERT_EQ(fromInput.status, 0) << fromInput.err;
  EXPECT_EQ(fromInput.out, rich.out);
}

TEST_F(SpectrelSave, LoadComesFirstAndTheOtherOptionsApplyOverIt) {
  ASSERT_EQ(Spectrel("save --stream --mode fire --size 256 --set GridYMax=50" + Quoted("base.bin")).status, 0);
  // The file brings fire, 256 and a GridYMax of 50. Only the mode is overridden and GridYMin
  // added, so the other two show that loading does not fall back to defaults.
  Outcome over = Spectrel("save --stream --load" + Quoted("base.bin") + " --mode glass --set GridYMin=5 -");
  ASSERT_EQ(over.status, 0) << over.err;
  WriteFile(Path("over.bin"), over.out);
  Outcome shown = Spectrel("show" + Quoted("over.bin"));
  EXPECT_NE(shown.out.find("VisType=vtFFTGlass\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("WindowArraySize=256\n"), std::string::npos) << "kept from the file";
  EXPECT_NE(shown.out.find("GridYMin=5\nGridYMax=50\n"), std::string::npos);

  // The levels use the restored analysis size unless --size says otherwise.
  Outcome levels = Spectrel("levels --at 1 --load" + Quoted("base.bin"));
  ASSERT_EQ(levels.status, 0) << levels.err;
  // An analysis of n samples gives n / 2 - 1 rows: 256 gives 127, plus the header line.
  EXPECT_EQ(std::count(levels.out.begin(), levels.out.end(), '\n'), 1 + 127);
  // Here --size stands before --load and still wins, so the file is applied first whatever the
  // order on the command line. 64 samples give 31 rows.
  levels = Spectrel("levels --at 1 --size 64 --load" + Quoted("base.bin"));
  EXPECT_EQ(std::count(levels.out.begin(), levels.out.end(), '\n'), 1 + 31);
}

TEST_F(SpectrelSave, BadOrDamagedFilesEndWithOneLineNamingTheFile) {
  ASSERT_EQ(Spectrel("save" + Quoted("good.cfb")).status, 0);
  ASSERT_EQ(Spectrel("save --stream" + Quoted("good.bin")).status, 0);
  const std::string compound = ReadFile(Path("good.cfb"));
  std::string stream = ReadFile(Path("good.bin"));
  WriteFile(Path("cut.cfb"), compound.substr(0, compound.size() / 2));
  // The cut has to fall inside the stored font, because the expected message names ScaleFont. If
  // the stream's layout changes, this length may have to move.
  WriteFile(Path("cut.bin"), stream.substr(0, 100));
  WriteFile(Path("empty.bin"), "");
  // Raises the lowest byte of the version, turning 0x00000800 into 0x00000801, and leaves the rest
  // valid, so that the version alone is refused.
  WriteFile(Path("newer.bin"), std::string("\x01\x08", 2) + stream.substr(2));
  std::string font = stream;
  // Counted from the end: four records of 6 bytes, the 11 letters of the default "Small Fonts",
  // and the length byte itself, 36 bytes in all. A length of 40 is above the 31 characters a face
  // name may have.
  font[stream.size() - 4 * 6 - 11 - 1] = 40;  // the font's name length, before its name and four records
  WriteFile(Path("font.bin"), font);
  std::filesystem::create_directory(Path("folder"));
  // A compound file of something else: the storage holds no Contents stream.
  ASSERT_EQ(Spectrel("save" + Quoted("other.cfb")).status, 0);
  std::string other = ReadFile(Path("other.cfb"));
  // Names in a compound file are UTF-16, so a zero byte follows each letter; the explicit 15 keeps
  // those zeros and omits the last one. Changing the first letter keeps the name's length, so the
  // file stays well formed and lacks only the stream that is looked for.
  for (std::size_t at = other.find(std::string("C\0o\0n\0t\0e\0n\0t\0s", 15)); at != std::string::npos;
       at = other.find(std::string("C\0o\0n\0t\0e\0n\0t\0s", 15), at + 1))
    other[at] = 'X';
  WriteFile(Path("other.cfb"), other);

  const struct {
    const char* file;
    const char* message;
  } cases[] = {
      {"missing.cfb", "missing.cfb: no such file"},
      {"folder", "folder: is a folder, not a saved control"},
      {"empty.bin", "empty.bin: is empty, not a saved control"},
      {"cut.cfb", "cut.cfb: the compound file is damaged"},
      {"cut.bin", "cut.bin: ScaleFont: the object's data ends early"},
      {"newer.bin", "newer.bin: version 0x00000801 is newer than 0x00000800, the newest this program reads"},
      {"font.bin", "font.bin: ScaleFont: the object's data is damaged"},
      {"other.cfb", "other.cfb: the compound file holds no Contents stream"},
  };
  // Comparing the whole of standard error also proves that there is just one line. Both commands
  // must give the same reason, with render adding the option that named the file.
  for (const auto& c : cases) {
    Outcome shown = Spectrel(std::string("show ") + c.file);
    EXPECT_EQ(shown.status, 2) << c.file;
    EXPECT_EQ(shown.err, std::string("spectrel show: ") + c.message + "\n");
    EXPECT_EQ(shown.out, "") << c.file;
    Outcome rendered = Spectrel(std::string("render --load ") + c.file + " -o out.png");
    EXPECT_EQ(rendered.status, 2) << c.file;
    EXPECT_EQ(rendered.err, std::string("spectrel render: --load: ") + c.message + "\n");
    EXPECT_FALSE(std::filesystem::exists(Path("out.png"))) << c.file;
  }
}

TEST_F(SpectrelSave, TheSavedFormsOfSetRefuseWhatTheyCannotTake) {
  // Each value misses its rule narrowly where it can: 1001 is one above the greatest weight, and
  // 7.12345 has five decimals where four are allowed. _cx=100 is a proper number, but it is
  // refused as too small instead of being raised to 2117 silently.
  const struct {
    const char* set;
    const char* message;
  } cases[] = {
      {"_cx=wide", "--set: _cx: 'wide' is not a whole number of HIMETRIC (0.01 mm)"},
      {"_cx=100", "--set: _cx=100 is below the control's least size; it keeps 2117"},
      {"ScaleFont.Size=-1", "--set: ScaleFont.Size: '-1' is not a size in points (7, 8.25; at most 4 decimals)"},
      {"ScaleFont.Size=7.12345", "--set: ScaleFont.Size: '7.12345' is not a size in points (7, 8.25; at most 4 decimals)"},
      {"ScaleFont.Weight=1001", "--set: ScaleFont.Weight: '1001' is not a weight from 0 to 1000"},
      {"ScaleFont.Name=", "--set: ScaleFont.Name: '' is not a face name of 1 to 31 Latin-1 characters"},
      {"ScaleFont.Italic=yes", "--set: ScaleFont.Italic: 'yes' is not true or false"},
      {"ScaleFont.Colour=1",
       "--set: ScaleFont.Colour is not a part of the font (Name, Size, Weight, Charset, Bold, Italic, Underline, "
       "Strikethrough)"},
      {"GridVisible=40000", "--set: GridVisible: '40000' is not true, false or a number from -32768 to 32767"},
  };
  for (const auto& c : cases) {
    // The quotes make the setting one shell word, even with nothing after the equals sign.
    Outcome r = Spectrel(std::string("save --set '") + c.set + "'" + Quoted("never.cfb"));
    EXPECT_EQ(r.status, 2) << c.set;
    EXPECT_EQ(r.err, std::string("spectrel save: ") + c.message + "\n");
    EXPECT_FALSE(std::filesystem::exists(Path("never.cfb")));
  }
  Outcome none = Spectrel("save");
  EXPECT_EQ(none.err, "spectrel save: a file to save to is needed (- for standard output)\n");
}
