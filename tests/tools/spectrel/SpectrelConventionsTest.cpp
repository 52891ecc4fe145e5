// The spectrel binary takes values as other tools on this system write them: colours red first
// and by name, window functions by FFmpeg's and sox's names, times on a clock, and pictures in
// the format their name says; a file it cannot read as a saved control is named as what it is.
#include <turbojpeg.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "SpectrelFixture.h"

namespace {

class SpectrelConventions : public SpectrelFixture {};

// Decoded JPEG pixels as 0x00RRGGBB.
bool LoadJpeg(const std::string& path, Image* image) {
  const std::string bytes = ReadFile(path);
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  bool ok = handle && tjDecompressHeader3(handle, data, bytes.size(), &width, &height, &subsampling, &colourspace) == 0;
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  ok = ok && tjDecompress2(handle, data, bytes.size(), rgb.data(), width, 0, height, TJPF_RGB, 0) == 0;
  if (handle) tjDestroy(handle);
  if (!ok) return false;
  image->width = width;
  image->height = height;
  image->pixels.clear();
  for (std::size_t i = 0; i < rgb.size(); i += 3)
    image->pixels.push_back(static_cast<std::uint32_t>(rgb[i]) << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
  return true;
}

TEST_F(SpectrelConventions, ColoursAreRedFirstByHexOrNameAndABareNumberIsTheControlsValue) {
  struct Case {
    std::string options;
    std::uint32_t background;  // 0x00RRGGBB as the picture shows it
  } cases[] = {
      {"--back-color red", 0xFF0000},
      {"--back-color '#FF0000'", 0xFF0000},
      {"--back-color '#f00'", 0xFF0000},
      {"--back-color SteelBlue", 0x4682B4},
      {"--back-color '#102030'", 0x102030},
      // The control's own value keeps red in its low byte.
      {"--back-color 0x0000FF", 0xFF0000},
      {"--back-color 0xFF0000", 0x0000FF},
      {"--back-color 255", 0xFF0000},
      // --set takes the same forms.
      {"--set BackColor=red", 0xFF0000},
      {"--set 'BackColor=#00ff00'", 0x00FF00},
      {"--set BackColor=0xFF0000", 0x0000FF},
  };
  for (const Case& c : cases) {
    Outcome r = Spectrel("render --mode analog --geometry 120x80 " + c.options + " -o" + Quoted("c.png"));
    ASSERT_EQ(r.status, 0) << c.options << ": " << r.err;
    Image image;
    ASSERT_TRUE(LoadImage(Path("c.png"), &image));
    EXPECT_EQ(image.At(2, 2), c.background) << c.options;
  }
  for (const char* bad : {"--back-color '#12'", "--grid-color rouge", "--set BackColor=bluish"}) {
    Outcome r = Spectrel("render --geometry 120x80 " + std::string(bad) + " -o" + Quoted("bad.png"));
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("is not a colour (#RRGGBB, #RGB, a name"), std::string::npos) << bad << ": " << r.err;
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
  }
  // The help says which is which, on whatever lines its words fall.
  std::string help;
  for (const std::string& line : Lines(Spectrel("render --help").out)) {
    if (!line.empty()) help += line.substr(line.find_first_not_of(' ')) + " ";
  }
  EXPECT_NE(help.find("a bare number is the control's own colour value, red in the low byte"), std::string::npos)
      << help;
}

TEST_F(SpectrelConventions, WindowsByOtherToolsNamesAndTimesOnAClockGiveTheSameLevels) {
  struct Case {
    std::string given, meant;
  } cases[] = {
      {"--window hann --at 1.5", "--window hanning --at 1.5"},
      {"--window Hann --at 0:01.5", "--window hanning --at 1.5"},
      {"--window rect --at 00:00:02", "--window none --at 2"},
      {"--window Rectangular --at 0:02", "--window none --at 2"},
  };
  for (const Case& c : cases) {
    Outcome given = Spectrel("levels --size 256 " + c.given), meant = Spectrel("levels --size 256 " + c.meant);
    ASSERT_EQ(given.status, 0) << c.given << ": " << given.err;
    ASSERT_EQ(meant.status, 0) << c.meant << ": " << meant.err;
    EXPECT_EQ(given.out, meant.out) << c.given;
  }
  // Different moments give different levels: the clock is not ignored.
  EXPECT_NE(Spectrel("levels --size 256 --at 0:01").out, Spectrel("levels --size 256 --at 0:02").out);
  for (const char* bad : {"--at 1:60", "--at 1:", "--window hanning2"}) {
    Outcome r = Spectrel(std::string("levels ") + bad);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
  }
}

TEST_F(SpectrelConventions, PicturesAreWrittenInTheFormatTheirNameSays) {
  const std::string render = "render --mode fire --window hanning --at 1 --geometry 300x200 -o";
  ASSERT_EQ(Spectrel(render + Quoted("p.png")).status, 0);
  Image png;
  ASSERT_TRUE(LoadImage(Path("p.png"), &png));
  for (const char* name : {"p.jpg", "p.JPEG", "p.jpeg"}) {
    Outcome r = Spectrel(render + Quoted(name));
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    EXPECT_EQ(ReadFile(Path(name)).substr(0, 3), "\xFF\xD8\xFF") << name;
    Image jpeg;
    ASSERT_TRUE(LoadJpeg(Path(name), &jpeg)) << name;
    ASSERT_EQ(jpeg.width, 300);
    ASSERT_EQ(jpeg.height, 200);
    // The same picture, near enough for a lossy format that keeps every pixel's colour.
    long long total = 0;
    int worst = 0;
    for (std::size_t i = 0; i < png.pixels.size(); ++i) {
      for (int shift : {0, 8, 16}) {
        const int d = std::abs(static_cast<int>(png.pixels[i] >> shift & 0xFF) - static_cast<int>(jpeg.pixels[i] >> shift & 0xFF));
        total += d;
        worst = std::max(worst, d);
      }
    }
    EXPECT_LT(static_cast<double>(total) / (png.pixels.size() * 3), 2.0) << name;
    EXPECT_LT(worst, 96) << name;
  }
  // A name without an extension stays PNG, as do standard output and a sheet named so.
  ASSERT_EQ(Spectrel(render + Quoted("plain")).status, 0);
  EXPECT_EQ(ReadFile(Path("plain")), ReadFile(Path("p.png")));
  Outcome sheet = Spectrel("sheet -o" + Quoted("s.jpg") + " a=" + Path("p.png"));
  ASSERT_EQ(sheet.status, 0) << sheet.err;
  EXPECT_EQ(ReadFile(Path("s.jpg")).substr(0, 3), "\xFF\xD8\xFF");

  // Any other extension is refused before anything is drawn, and what was there stays.
  { std::ofstream(Path("kept.gif")) << "old"; }
  struct Case {
    std::string args, says;
  } cases[] = {
      {render + Quoted("kept.gif"), Path("kept.gif") + ": not a picture format spectrel writes"},
      {render + Quoted("p.bmp"), Path("p.bmp") + ": not a picture format spectrel writes"},
      {"sheet -o" + Quoted("s.webp") + " a=" + Path("p.png"), Path("s.webp") + ": not a picture format"},
      {render + Quoted("q.jpg") + " --png-level 9", "--png-level: only applies to PNG pictures"},
  };
  for (const Case& c : cases) {
    Outcome r = Spectrel(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
  }
  EXPECT_EQ(ReadFile(Path("kept.gif")), "old");
  for (const char* never : {"p.bmp", "s.webp", "q.jpg"}) EXPECT_FALSE(std::filesystem::exists(Path(never))) << never;
}

TEST_F(SpectrelConventions, FilesThatAreNoSavedControlAreNamedAsWhatTheyAre) {
  WriteSound("song.wav", Tone(4410, 440, 44100), 1);
  WriteSound("song.flac", Tone(4410, 440, 44100), 1, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  WriteSound("song.ogg", Tone(4410, 440, 44100), 1, 44100, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  ASSERT_EQ(Spectrel("render --geometry 100x60 -o" + Quoted("picture.png")).status, 0);
  ASSERT_EQ(Spectrel("render --geometry 100x60 -o" + Quoted("picture.jpg")).status, 0);
  { std::ofstream(Path("lines.txt")) << "BackColor=0x202020\n"; }
  // A song is usually larger than any saved control: it is named as what it is all the same.
  std::filesystem::copy_file(Path("song.wav"), Path("long.wav"));
  std::filesystem::resize_file(Path("long.wav"), 17 << 20);
  const std::string sound = ", not a saved control (levels, render and view take sound as their INPUT)";
  const struct {
    const char* file;
    std::string message;
  } cases[] = {
      {"song.wav", "is a WAV sound file" + sound},
      {"long.wav", "is a WAV sound file" + sound},
      {"song.flac", "is a FLAC sound file" + sound},
      {"song.ogg", "is an Ogg Vorbis sound file" + sound},
      {"picture.png", "is a PNG picture, not a saved control"},
      {"picture.jpg", "is a JPEG picture, not a saved control"},
      {"lines.txt", "is a text file, not a saved control"},
  };
  for (const auto& c : cases) {
    Outcome shown = Spectrel("show" + Quoted(c.file));
    EXPECT_EQ(shown.status, 2) << c.file;
    EXPECT_EQ(shown.err, "spectrel show: " + Path(c.file) + ": " + c.message + "\n");
    Outcome loaded = Spectrel("render --load" + Quoted(c.file) + " -o" + Quoted("out.png"));
    EXPECT_EQ(loaded.status, 2) << c.file;
    EXPECT_EQ(loaded.err, "spectrel render: --load: " + Path(c.file) + ": " + c.message + "\n");
  }
  // Standard input is named so too.
  Outcome piped = Spectrel("show -", Path("song.wav"));
  EXPECT_EQ(piped.err, "spectrel show: standard input: is a WAV sound file" + sound + "\n");
}

}  // namespace
