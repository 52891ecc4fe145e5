// Runs the built spectrel binary's render, levels --shown, --set, --probe and sheet on small
// generated inputs and checks the pictures, the levels and the events it gives.
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "SpectrelFixture.h"

namespace {

class SpectrelRender : public SpectrelFixture {};

// ---- pictures

constexpr std::uint32_t Red = 0xFF0000;       // BackColor 0x0000FF: red in the low byte
constexpr std::uint32_t GridGrey = 0x707070;  // the default GridColor
constexpr std::uint32_t ButtonFace = 0xC0C0C0;

TEST_F(SpectrelRender, EveryModeDrawsItsOwnPictureOfTheGivenSize) {
  const char* modes[] = {"analog", "linear", "log", "fire", "glass", "kryptonite"};
  std::set<std::string> pictures;
  for (const char* mode : modes) {
    const std::string file = std::string(mode) + ".png";
    Outcome r = Spectrel(std::string("render --window hanning --at 1 --geometry 320x200 --back-color 0x0000FF --mode ") +
                         mode + " -o" + Quoted(file));
    ASSERT_EQ(r.status, 0) << mode << ": " << r.err;
    EXPECT_EQ(r.out, "") << mode;
    Image image;
    ASSERT_TRUE(LoadImage(Path(file), &image)) << mode;
    EXPECT_EQ(image.width, 320) << mode;
    EXPECT_EQ(image.height, 200) << mode;
    // The plot's top left corner is background; much of the picture is.
    EXPECT_EQ(image.At(2, 2), Red) << mode;
    EXPECT_GT(image.Count(Red), 320 * 200 / 3) << mode;
    // Not blank: the trace or the bars cover pixels of colours the frame never uses.
    int drawn = 0;
    for (std::uint32_t p : image.pixels) drawn += p != Red && p != GridGrey && p != ButtonFace && p != 0;
    EXPECT_GT(drawn, 150) << mode;
    pictures.insert(ReadFile(Path(file)));
  }
  EXPECT_EQ(pictures.size(), std::size(modes));
}

TEST_F(SpectrelRender, BarsAreDrawnAtEveryHeightTheToolTakes) {
  for (const char* geometry : {"100x4627", "100x8192"}) {
    Outcome r = Spectrel(std::string("render --window hanning --at 1 --mode fire --back-color 0x0000FF --geometry ") +
                         geometry + " -o" + Quoted("tall.png"));
    ASSERT_EQ(r.status, 0) << geometry << ": " << r.err;
    Image image;
    ASSERT_TRUE(LoadImage(Path("tall.png"), &image));
    int bars = 0;
    for (std::uint32_t p : image.pixels) bars += p != Red && p != GridGrey && p != ButtonFace && p != 0;
    EXPECT_GT(bars, image.height) << geometry;
  }
}

TEST_F(SpectrelRender, SameInputGivesTheSamePictureAndTheMomentMatters) {
  const std::string common = "render --window hanning --geometry 240x120 --mode log";
  ASSERT_EQ(Spectrel(common + " --at 0.5 -o" + Quoted("a.png")).status, 0);
  ASSERT_EQ(Spectrel(common + " --at 0.5 -o" + Quoted("b.png")).status, 0);
  ASSERT_EQ(Spectrel(common + " --at 3 -o" + Quoted("c.png")).status, 0);
  ASSERT_EQ(Spectrel(common + " -o" + Quoted("end.png")).status, 0);
  ASSERT_EQ(Spectrel(common + " --at 0.5 --dpi 120 -o" + Quoted("dpi.png")).status, 0);
  EXPECT_EQ(ReadFile(Path("a.png")), ReadFile(Path("b.png")));
  // The demo's sweep has moved on between the two moments.
  EXPECT_NE(ReadFile(Path("a.png")), ReadFile(Path("c.png")));
  EXPECT_NE(ReadFile(Path("c.png")), ReadFile(Path("end.png")));
  // At 120 pixels per inch the scale font is 12 pixels tall instead of 9; the size stays.
  EXPECT_NE(ReadFile(Path("a.png")), ReadFile(Path("dpi.png")));
  Image image;
  ASSERT_TRUE(LoadImage(Path("dpi.png"), &image));
  EXPECT_EQ(image.width, 240);
  EXPECT_EQ(image.height, 120);
}

TEST_F(SpectrelRender, LabelsStayInsideThePictureAtEveryResolution) {
  // The label margins are measured in the system font, which grows with the resolution as the
  // scale font does: no label reaches the picture's last column or row.
  for (int dpi : {96, 120, 144, 168, 192, 240}) {
    Outcome r = Spectrel("render --at 1 --dpi " + std::to_string(dpi) + " -o" + Quoted("labels.png"));
    ASSERT_EQ(r.status, 0) << dpi << ": " << r.err;
    Image image;
    ASSERT_TRUE(LoadImage(Path("labels.png"), &image));
    int cut = 0;
    for (int y = 0; y < image.height; ++y) cut += image.At(image.width - 1, y) != ButtonFace;
    for (int x = 0; x < image.width; ++x) cut += image.At(x, image.height - 1) != ButtonFace;
    EXPECT_EQ(cut, 0) << dpi << " dpi";
  }
}

TEST_F(SpectrelRender, FramesCoverTheWholeInputAtTheirRate) {
  WriteSound("short.wav", Tone(44100, 1000, 44100, 12000), 1);  // 1 s
  const std::pair<std::string, int> cases[] = {{"--fps 10", 10}, {"--fps 7.5", 8}, {"", 25}};
  for (const auto& [fps, count] : cases) {
    const std::string dir = "frames" + std::to_string(count);
    Outcome r = Spectrel("render --geometry 160x100 --frames" + Quoted(dir) + " " + fps + Quoted("short.wav"));
    ASSERT_EQ(r.status, 0) << fps << ": " << r.err;
    // Standard error is no terminal here: no progress bar.
    EXPECT_EQ(r.err, "") << fps;
    // The frames and their index, a row per frame with the moment it shows.
    std::vector<std::string> names = Names(dir);
    ASSERT_EQ(names.size(), static_cast<std::size_t>(count) + 1) << fps;
    ASSERT_EQ(names.back(), "frames.csv");
    names.pop_back();
    char last[32];
    std::snprintf(last, sizeof last, "frame-%06d.png", count - 1);
    EXPECT_EQ(names.front(), "frame-000000.png");
    EXPECT_EQ(names.back(), last);
    const std::vector<std::string> index = Lines(ReadFile(Path(dir + "/frames.csv")));
    ASSERT_EQ(index.size(), static_cast<std::size_t>(count) + 1) << fps;
    EXPECT_EQ(index[0], "frame,seconds,file");
    for (int j = 0; j < count; ++j) {
      const std::vector<std::string> row = [&] {
        std::vector<std::string> cells;
        std::stringstream cellText(index[j + 1]);
        for (std::string cell; std::getline(cellText, cell, ',');) cells.push_back(cell);
        return cells;
      }();
      ASSERT_EQ(row.size(), 3u) << index[j + 1];
      EXPECT_EQ(row[0], std::to_string(j));
      // Moment j lies at j / fps, rounded to the hundredth of a frame the timeline counts in.
      const double fpsValue = fps.empty() ? 25.0 : std::stod(fps.substr(6));
      EXPECT_NEAR(std::stod(row[1]), j / fpsValue, 0.01 / 44100) << index[j + 1];
      EXPECT_EQ(row[2], names[static_cast<std::size_t>(j)]);
    }
    Image image;
    ASSERT_TRUE(LoadImage(Path(dir) + "/" + names.back(), &image));
    EXPECT_EQ(image.width, 160);
    EXPECT_EQ(image.height, 100);
  }
  // Frame 0 shows the start, before any tick: the levels still lie at their reset fill, below
  // the plot, so the frame differs from a later one.
  EXPECT_NE(ReadFile(Path("frames10/frame-000000.png")), ReadFile(Path("frames10/frame-000005.png")));
}

TEST_F(SpectrelRender, FramesOfAnotherRunAreReplacedOnlyWhenForced) {
  WriteSound("long.wav", Tone(44100, 1000, 44100, 12000), 1);  // 1 s: 10 frames at 10 fps
  WriteSound("short.wav", Tone(22050, 500, 44100, 12000), 1);  // 0.5 s: 5 frames
  const std::string frames = "render --geometry 120x80 --fps 10 --frames" + Quoted("f");
  ASSERT_EQ(Spectrel(frames + Quoted("long.wav")).status, 0);
  // What is not a frame of ours stays whatever happens.
  for (const char* other : {"notes.txt", "frame-1.png", "frame-0000003.png", "frame-000003.jpg"})
    std::ofstream(Path(std::string("f/") + other)) << "keep";
  const std::vector<std::string> before = Names("f");
  const std::string frame7 = ReadFile(Path("f/frame-000007.png"));

  Outcome refused = Spectrel(frames + Quoted("short.wav"));
  EXPECT_EQ(refused.status, 2);
  ASSERT_EQ(Lines(refused.err).size(), 1u) << refused.err;
  EXPECT_NE(refused.err.find("frame-000000.png"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_EQ(Names("f"), before);
  EXPECT_EQ(ReadFile(Path("f/frame-000007.png")), frame7);

  Outcome forced = Spectrel(frames + " --force" + Quoted("short.wav"));
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(Names("f"), (std::vector<std::string>{"frame-000000.png", "frame-0000003.png", "frame-000001.png",
                                                   "frame-000002.png", "frame-000003.jpg", "frame-000003.png",
                                                   "frame-000004.png", "frame-1.png", "frames.csv", "notes.txt"}));
  EXPECT_EQ(Lines(ReadFile(Path("f/frames.csv"))).size(), 6u);
  EXPECT_EQ(ReadFile(Path("f/notes.txt")), "keep");

  // An index alone marks a run too; --force belongs to --frames.
  std::filesystem::create_directory(Path("g"));
  std::ofstream(Path("g/frames.csv")) << "frame,seconds,file\n";
  EXPECT_EQ(Spectrel("render --fps 10 --frames" + Quoted("g") + Quoted("short.wav")).status, 2);
  EXPECT_EQ(Spectrel("render --force -o" + Quoted("one.png") + Quoted("short.wav")).status, 2);
}

TEST_F(SpectrelRender, SetByNameMatchesTheTypedOptions) {
  const std::string common = "render --geometry 200x120 --at 1";
  const std::pair<std::string, std::string> same[] = {
      {"--set VisType=vtFFTFire", "--mode fire"},
      {"--set VisType=3", "--mode fire"},
      {"--set BorderStyle=bRaised", "--border raised"},
      {"--set BackColor=0x0000FF", "--back-color 255"},
      {"--set GridVisible=false", "--grid off"},
      {"--set GridVisible=0", "--grid off"},
      {"--set ScaleYVisible=false --set ScaleXVisible=false", "--scale-x off --scale-y off"},
      {"--set GridYMin=-20 --set GridYMax=80", "--ymin -72 --ymax 18"},
      {"--set LineColorLeft=16711680", "--left-color 0xFF0000"},
  };
  for (const auto& [set, typed] : same) {
    ASSERT_EQ(Spectrel(common + " " + set + " -o" + Quoted("set.png")).status, 0) << set;
    ASSERT_EQ(Spectrel(common + " " + typed + " -o" + Quoted("typed.png")).status, 0) << typed;
    ASSERT_EQ(Spectrel(common + " -o" + Quoted("plain.png")).status, 0);
    EXPECT_EQ(ReadFile(Path("set.png")), ReadFile(Path("typed.png"))) << set;
    EXPECT_NE(ReadFile(Path("set.png")), ReadFile(Path("plain.png"))) << set;
  }
}

TEST_F(SpectrelRender, BadOptionsEndWithOneLineNamingThemAndWriteNothing) {
  WriteSound("tone.wav", Tone(4410, 1000, 44100, 12000), 1);
  const std::string tone = Quoted("tone.wav");
  const std::pair<std::string, std::string> cases[] = {
      {"--mode bars" + tone, "--mode"},
      {"--border thick" + tone, "--border"},
      {"--geometry 10x10" + tone, "--geometry"},
      {"--geometry wide" + tone, "--geometry"},
      {"--geometry 9000x100" + tone, "--geometry"},
      {"--dpi 0" + tone, "--dpi"},
      {"--grid maybe" + tone, "--grid"},
      {"--scale-x 1" + tone, "--scale-x"},
      {"--ymin low" + tone, "--ymin"},
      {"--back-color greenish" + tone, "--back-color"},
      {"--border-color 0x1FFFFFFFF" + tone, "--border-color"},
      {"--at 2" + tone, "--at"},
      {"--fps 10" + tone, "--fps"},
      {"--probe 5" + tone, "--probe"},
      {"--probe 600,10" + tone, "--probe"},
      {"--size 100" + tone, "--size"},
      {"--set Foo=1" + tone, "Foo"},
      {"--set VisType=vtBogus" + tone, "VisType"},
      {"--set GridYMin=abc" + tone, "GridYMin"},
      {"--set ArrayFrequency=8000" + tone, "ArrayFrequency"},
      {"--set SendArray=1" + tone, "SendArray"},
      {"--set ScaleFont=Arial" + tone, "ScaleFont"},
      {"--set BackColor=0x1FFFFFFFF" + tone, "BackColor"},
      {"--set GridVisible=yes" + tone, "GridVisible"},
      {"--set NoValue" + tone, "NoValue"},
      {Quoted("missing.wav"), "missing.wav"},
  };
  for (const auto& [args, named] : cases) {
    Outcome r = Spectrel("render -o" + Quoted("out.png") + " " + args);
    EXPECT_EQ(r.status, 2) << args;
    std::vector<std::string> errLines = Lines(r.err);
    ASSERT_EQ(errLines.size(), 1u) << args << ": " << r.err;
    EXPECT_NE(errLines[0].find(named), std::string::npos) << args << ": " << r.err;
    EXPECT_FALSE(std::filesystem::exists(Path("out.png"))) << args;
  }
  const std::pair<std::string, std::string> combinations[] = {
      {"render" + tone, "-o"},
      {"render --frames" + Quoted("f") + " -o" + Quoted("out.png") + tone, "--frames"},
      {"render --frames" + Quoted("f") + " --at 0" + tone, "--at"},
  };
  for (const auto& [args, named] : combinations) {
    Outcome r = Spectrel(args);
    EXPECT_EQ(r.status, 2) << args;
    ASSERT_EQ(Lines(r.err).size(), 1u) << args << ": " << r.err;
    EXPECT_NE(r.err.find(named), std::string::npos) << args << ": " << r.err;
    EXPECT_FALSE(std::filesystem::exists(Path("out.png"))) << args;
  }
}

// ---- events under the pointer

TEST_F(SpectrelRender, ProbePrintsWhatAPressMoveAndReleaseFire) {
  // Without scales the mapping spans the whole control: p = 400, q = 300.
  const std::string common = "render --geometry 400x300 --size 1024 --scale-x off --scale-y off";
  struct Case {
    std::string mode, point;
    std::string values;  // " XValue=… YValue=…"
  } cases[] = {
      {"linear", "200,150", " XValue=11000 YValue=-45"},  // half of Ftop; the middle of the 90 dB scale
      {"fire", "100,0", " XValue=5500 YValue=0"},
      {"log", "200,150", " XValue=687 YValue=-45"},      // 22000 / 2^(200 · 10 / 400)
      {"log", "0,299", " XValue=21 YValue=-89"},         // 22000 / 1024; 90 · 299 / 300 dB down
      {"analog", "200,75", " XValue=512 YValue=-6"},     // amplitude 0.5 at a quarter of the height
  };
  for (const Case& c : cases) {
    Outcome r = Spectrel(common + " --mode " + c.mode + " --probe " + c.point);
    ASSERT_EQ(r.status, 0) << c.mode << " " << c.point << ": " << r.err;
    const std::string xy = "X=" + c.point.substr(0, c.point.find(',')) + " Y=" + c.point.substr(c.point.find(',') + 1);
    EXPECT_EQ(r.out, "MouseDown " + xy + c.values + "\nMouseMove " + xy + c.values + "\nMouseUp " + xy + c.values +
                         "\nMouseClick " + xy + "\n")
        << c.mode << " " << c.point;
  }
  // A picture can be written in the same run.
  ASSERT_EQ(Spectrel(common + " --probe 10,10 -o" + Quoted("probe.png")).status, 0);
  Image image;
  EXPECT_TRUE(LoadImage(Path("probe.png"), &image));
}

// ---- shown levels

// A rising level closes half the gap per tick, a falling one a quarter, each step in double
// precision stored in single precision.
float Smooth(float shown, float target, int ticks) {
  for (int k = 0; k < ticks; ++k) {
    if (shown < target) shown = static_cast<float>(shown + (static_cast<double>(target) - shown) / 2);
    if (shown > target) shown = static_cast<float>(shown - (static_cast<double>(shown) - target) / 4);
  }
  return shown;
}

std::vector<std::vector<float>> Columns(const std::string& csv) {
  std::vector<std::vector<float>> rows;
  for (const std::string& line : Lines(csv)) {
    if (line.empty() || line[0] == 'b') continue;
    std::vector<float> row;
    std::stringstream s(line);
    std::string cell;
    for (int col = 0; std::getline(s, cell, ','); ++col) {
      if (col >= 2) row.push_back(std::strtof(cell.c_str(), nullptr));
    }
    rows.push_back(row);
  }
  return rows;
}

TEST_F(SpectrelRender, ShownLevelsAreTheResetFillSmoothedOncePerTick) {
  // 2000 Hz makes exactly 60 periods in 1323 frames (30 ms at 44100 Hz); the file repeats one
  // such stretch five times, so that every block of 1323 frames, or all of them as one, gives the
  // same levels, and the shown levels follow one rule: the fill smoothed once per tick.
  const std::vector<short> period = Tone(1323, 2000, 44100, 16000);
  std::vector<short> tone;
  for (int i = 0; i < 5; ++i) tone.insert(tone.end(), period.begin(), period.end());
  WriteSound("tone.wav", tone, 1);
  struct Case {
    std::string options;
    int ticks;
    float fill;  // the display mode's number times −200, written when the buffers were reset
  } cases[] = {
      {"--block 6615", 5, -400.0f},  // one block, then the ticks at 30, 60, … 150 ms
      {"--block 6615 --at 0", 0, -400.0f},
      // Blocks at 0, 30, … 120 ms; the tick at each block's time comes after it.
      {"--block 1323", 5, -400.0f},
      {"--block 1323 --at 0.09", 3, -400.0f},
      // Through the waveform and back, the buffers are reset with the linear mode's fill.
      {"--block 6615 --set VisType=vtAnalog --set VisType=vtFFTLinear", 5, -200.0f},
  };
  for (const Case& c : cases) {
    Outcome plain = Spectrel("levels " + c.options + Quoted("tone.wav"));
    Outcome r = Spectrel("levels --shown " + c.options + Quoted("tone.wav"));
    ASSERT_EQ(r.status, 0) << c.options << ": " << r.err;
    ASSERT_EQ(Lines(r.out)[0], "bin,hz,left_db,left_shown_db");
    // The columns levels always printed come first and stay as they were.
    std::vector<std::vector<float>> rows = Columns(r.out), plainRows = Columns(plain.out);
    ASSERT_EQ(rows.size(), 511u);
    ASSERT_EQ(plainRows.size(), 511u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(rows[i].size(), 2u);
      EXPECT_EQ(rows[i][0], plainRows[i][0]) << c.options << " bin " << i + 1;
      EXPECT_EQ(rows[i][1], Smooth(c.fill, rows[i][0], c.ticks)) << c.options << " bin " << i + 1;
    }
  }
  // Stereo gets a shown column per channel; at the moment of the first block nothing has moved.
  std::vector<short> stereo;
  for (short s : Tone(2048, 1000, 44100, 9000)) {
    stereo.push_back(s);
    stereo.push_back(static_cast<short>(s / 2));
  }
  WriteSound("stereo.wav", stereo, 2);
  Outcome r = Spectrel("levels --shown --at 0" + Quoted("stereo.wav"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out)[0], "bin,hz,left_db,right_db,left_shown_db,right_shown_db");
  for (const std::vector<float>& row : Columns(r.out)) {
    ASSERT_EQ(row.size(), 4u);
    EXPECT_EQ(row[2], -400.0f);
    EXPECT_EQ(row[3], -400.0f);
  }
}

// ---- the contact sheet

TEST_F(SpectrelRender, SheetPlacesEachPictureAboveItsLabel) {
  ASSERT_EQ(Spectrel("render --geometry 100x60 --back-color 0x0000FF -o" + Quoted("red.png")).status, 0);
  ASSERT_EQ(Spectrel("render --geometry 100x60 --back-color 0xFF0000 -o" + Quoted("blue.png")).status, 0);
  Outcome r = Spectrel("sheet --columns 2 -o" + Quoted("sheet.png") + " red=" + Path("red.png") + " blue=" + Path("blue.png"));
  ASSERT_EQ(r.status, 0) << r.err;
  Image sheet;
  ASSERT_TRUE(LoadImage(Path("sheet.png"), &sheet));
  // Margins of 12 pixels around and between cells, a label row of 24 under each picture.
  EXPECT_EQ(sheet.width, 12 + 2 * (100 + 12));
  EXPECT_EQ(sheet.height, 12 + 60 + 24 + 12);
  EXPECT_EQ(sheet.At(12 + 2, 12 + 2), Red);
  EXPECT_EQ(sheet.At(12 + 112 + 2, 12 + 2), 0x0000FFu);
  EXPECT_EQ(sheet.At(5, 5), 0x202020u);
  // Each label puts text pixels in the row under its picture.
  for (int cell = 0; cell < 2; ++cell) {
    int text = 0;
    for (int y = 12 + 60; y < 12 + 60 + 24; ++y)
      for (int x = 12 + cell * 112; x < 12 + cell * 112 + 100; ++x) text += sheet.At(x, y) != 0x202020u;
    EXPECT_GT(text, 10) << "cell " << cell;
  }
  Outcome bad = Spectrel("sheet -o" + Quoted("bad.png") + " x=" + Path("missing.png"));
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(Lines(bad.err).size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(Path("bad.png")));
}

TEST_F(SpectrelRender, HelpDescribesRenderAndSheet) {
  Outcome top = Spectrel("--help");
  EXPECT_NE(top.out.find("render"), std::string::npos);
  EXPECT_NE(top.out.find("sheet"), std::string::npos);
  Outcome render = Spectrel("render --help");
  EXPECT_EQ(render.status, 0);
  for (const char* option : {"--probe", "--frames", "--set", "--geometry", "--back-color"})
    EXPECT_NE(render.out.find(option), std::string::npos) << option;
}

}  // namespace
