// Numbers from options are read strictly and range-checked in 64 bits before use: a value out of
// range is refused with one line naming the option, never wrapped, truncated or overflowed into
// something else; and the level band is given in dB by one stated rule.
#include <sys/resource.h>

#include <fstream>
#include <string>
#include <vector>

#include "SpectrelFixture.h"

namespace {

class SpectrelRange : public SpectrelFixture {};

TEST_F(SpectrelRange, ValuesOutOfRangeOrMalformedAreRefusedNamingTheOption) {
  const std::string out = " -o" + Quoted("out.png");
  const std::string frames = " --frames" + Quoted("frames");
  struct Case {
    std::string args, named, says;
  } cases[] = {
      // Times far past the end, once overflowing the frame count.
      {"levels --at 1e15", "--at", "past the end"},
      {"render --at 1e15" + out, "--at", "past the end"},
      {"levels --at 1e300", "--at", "past the end"},
      {"levels --at 1e400", "--at", "too large"},
      {"levels --at 0x10", "--at", "not a number"},
      {"levels --at inf", "--at", "not a number"},
      {"levels --at nan", "--at", "not a number"},
      {"levels --at +1", "--at", "not a number"},
      {"render --fps 1e400" + frames, "--fps", "too large"},
      {"render --fps 0" + frames, "--fps", "above 0, at most 1000"},
      {"render --fps 1001" + frames, "--fps", "above 0, at most 1000"},
      // Whole numbers: no sign but a minus, no spaces, nothing beyond 64 bits.
      {"levels --size +1024", "--size", "not a whole number"},
      {"levels --size ' 1024'", "--size", "not a whole number"},
      {"levels --size 1024x", "--size", "not a whole number"},
      {"levels --block 99999999999999999999", "--block", "outside 2 to"},
      {"levels --block -99999999999999999999", "--block", "outside 2 to"},
      {"levels - --rate 0x10", "--rate", "not a whole number"},
      {"render --geometry 600x+300" + out, "--geometry", "not two whole numbers"},
      {"render --geometry 99999999999999999999x300" + out, "--geometry", "outside 1 to 8192"},
      {"render --dpi 96.5" + out, "--dpi", "not a whole number"},
      {"sheet --columns +3 -o" + Quoted("out.png") + " a=" + Path("a.png"), "--columns", "not a whole number"},
      // Property values by name: hexadecimal is a magnitude, checked against the type.
      {"render --set GridYMin=0xFFFFFFFFFFFFFFFB" + out, "GridYMin", "outside"},
      {"render --set GridYMin=0x-5" + out, "GridYMin", "not a whole number"},
      {"render --set 'GridYMin=0x 5'" + out, "GridYMin", "not a whole number"},
      {"render --set GridYMin=0xFFFFFFFF" + out, "GridYMin", "outside -2147483648 to 2147483647"},
      {"render --set GridYMin=2147483648" + out, "GridYMin", "outside"},
      {"render --set GridYMin=+5" + out, "GridYMin", "not a whole number"},
      {"render --set BackColor=0x100000000" + out, "BackColor", "not a colour"},
      {"render --set BackColor=-1" + out, "BackColor", "not a colour"},
      {"render --set VisType=0x100000003" + out, "VisType", "not one of"},
      {"render --set GridVisible=99999999999" + out, "GridVisible", "not true, false or a number"},
      {"render --back-color 0x-1" + out, "--back-color", "not a colour"},
      // The level band in dB.
      {"render --ymin 1e12" + out, "--ymin", "beyond the scale"},
      {"render --ymax -1e300" + out, "--ymax", "beyond the scale"},
      {"render --ymin 0 --ymax -60" + out, "--ymin", "no band"},
      {"render --ymin -0.3 --ymax 0" + out, "--ymin", "no band"},
      {"render --ymin 0x10" + out, "--ymin", "not a number"},
  };
  for (const Case& c : cases) {
    Outcome r = Spectrel(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    ASSERT_EQ(Lines(r.err).size(), 1u) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_FALSE(std::filesystem::exists(Path("out.png"))) << c.args;
  }
}

TEST_F(SpectrelRange, PictureSizesAreCheckedAgainstTheSheetBeforeAnythingIsAllocated) {
  // A header declaring 16384 x 16384 pixels in a file of 69 bytes.
  std::filesystem::copy_file(FORGED_PNG, Path("forged.png"));
  // One row as wide as a sheet's cell can be, and one pixel wider.
  for (int width : {16360, 16361}) {
    HBITMAP row = GdiCreateBitmap(width, 1);
    ASSERT_EQ(GdiSaveBitmapPng(row, Path("row" + std::to_string(width) + ".png").c_str()), S_OK);
    DeleteObject(row);
  }
  Outcome forged = Spectrel("sheet -o" + Quoted("sheet.png") + " a=" + Path("forged.png"));
  EXPECT_EQ(forged.status, 2);
  ASSERT_EQ(Lines(forged.err).size(), 1u) << forged.err;
  EXPECT_NE(forged.err.find("forged.png"), std::string::npos) << forged.err;
  // No run so far has come near the gigabyte the header asks for.
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  EXPECT_LT(children.ru_maxrss / 1024, 200);

  Outcome wide = Spectrel("sheet -o" + Quoted("sheet.png") + " a=" + Path("row16361.png"));
  EXPECT_EQ(wide.status, 2);
  EXPECT_NE(wide.err.find("row16361.png: is larger than a sheet can hold"), std::string::npos) << wide.err;
  EXPECT_FALSE(std::filesystem::exists(Path("sheet.png")));
  Outcome fits = Spectrel("sheet -o" + Quoted("sheet.png") + " a=" + Path("row16360.png"));
  EXPECT_EQ(fits.status, 0) << fits.err;
  Image sheet;
  ASSERT_TRUE(LoadImage(Path("sheet.png"), &sheet));
  EXPECT_EQ(sheet.width, 16384);
}

TEST_F(SpectrelRange, EveryPictureSizeIsCheckedBeforeAnyPictureIsDecoded) {
  // Two pictures whose headers say 10000 x 1 but whose rows are cut off: side by side they make
  // a sheet wider than any, which is said before either is decoded (decoding would fail first).
  HBITMAP row = GdiCreateBitmap(10000, 1);
  ASSERT_EQ(GdiSaveBitmapPng(row, Path("whole.png").c_str()), S_OK);
  DeleteObject(row);
  const std::string whole = ReadFile(Path("whole.png"));
  std::ofstream(Path("cut.png"), std::ios::binary) << whole.substr(0, whole.find("IDAT") + 4);
  Outcome pair = Spectrel("sheet --columns 2 -o" + Quoted("sheet.png") + " a=" + Path("cut.png") + " b=" +
                          Path("cut.png"));
  EXPECT_EQ(pair.status, 2);
  EXPECT_EQ(pair.err, "spectrel sheet: the sheet would be larger than 16384 pixels a side\n");
  // Alone, each fits, and is then found damaged.
  Outcome alone = Spectrel("sheet -o" + Quoted("sheet.png") + " a=" + Path("cut.png"));
  EXPECT_EQ(alone.status, 2);
  EXPECT_NE(alone.err.find("cut.png: cannot be read as PNG"), std::string::npos) << alone.err;
  EXPECT_FALSE(std::filesystem::exists(Path("sheet.png")));
}

TEST_F(SpectrelRange, TheEdgesOfEachRangeAreTaken) {
  const std::string common = "render --geometry 160x100 -o";
  const std::pair<std::string, std::string> same[] = {
      {"--set GridYMin=0x7FFFFFFF", "--set GridYMin=2147483647"},
      {"--set GridYMin=-2147483648", "--set GridYMin=0 --set GridYMin=-2147483648"},
      {"--set BackColor=0xFFFFFFFF", "--set BackColor=4294967295"},
      {"--set VisType=3", "--set VisType=0x3"},
  };
  for (const auto& [a, b] : same) {
    Outcome first = Spectrel(common + Quoted("a.png") + " " + a);
    Outcome second = Spectrel(common + Quoted("b.png") + " " + b);
    ASSERT_EQ(first.status, 0) << a << ": " << first.err;
    ASSERT_EQ(second.status, 0) << b << ": " << second.err;
    EXPECT_EQ(ReadFile(Path("a.png")), ReadFile(Path("b.png"))) << a;
  }
  // A frame rate so low that only the first frame falls inside any input.
  Outcome slow = Spectrel("render --geometry 100x60 --fps 1e-300 --frames" + Quoted("slow"));
  ASSERT_EQ(slow.status, 0) << slow.err;
  EXPECT_EQ(Names("slow"), (std::vector<std::string>{"frame-000000.png", "frames.csv"}));
  // The last moment with a block of two frames in the demo's four seconds.
  EXPECT_EQ(Spectrel("levels --at 3.99995").status, 0);
  EXPECT_EQ(Spectrel("levels --at 4").status, 2);
}

TEST_F(SpectrelRange, TheLevelBandIsGivenInDecibels) {
  // GridYMin = round(-ymax · 100 / 90), GridYMax = round(-ymin · 100 / 90).
  struct Case {
    std::string db, hundredths;
  } cases[] = {
      {"--ymin -90 --ymax 0", ""},  // the defaults
      {"--ymin -60 --ymax 0", "--set GridYMin=0 --set GridYMax=67"},
      {"--ymin -72 --ymax 18", "--set GridYMin=-20 --set GridYMax=80"},
      {"--ymin -45 --ymax -9", "--set GridYMin=10 --set GridYMax=50"},
      {"--ymin -100.35", "--set GridYMax=112"},  // 111.5, half away from zero
      {"--ymax 0.45", "--set GridYMin=-1"},       // -0.5 likewise
  };
  const std::string common = "render --geometry 300x200 --at 1 -o";
  for (const Case& c : cases) {
    Outcome db = Spectrel(common + Quoted("db.png") + " " + c.db);
    Outcome raw = Spectrel(common + Quoted("raw.png") + " " + c.hundredths);
    ASSERT_EQ(db.status, 0) << c.db << ": " << db.err;
    ASSERT_EQ(raw.status, 0) << c.hundredths << ": " << raw.err;
    EXPECT_EQ(ReadFile(Path("db.png")), ReadFile(Path("raw.png"))) << c.db;
  }
  // The pointer at the plot's top row reads the highest level given.
  Outcome top = Spectrel("render --geometry 300x200 --ymin -45 --ymax -9 --probe 100,0");
  ASSERT_EQ(top.status, 0) << top.err;
  EXPECT_NE(top.out.find("MouseDown X=100 Y=0 XValue="), std::string::npos) << top.out;
  EXPECT_NE(top.out.find(" YValue=-9\n"), std::string::npos) << top.out;
  // The help states the rule.
  Outcome help = Spectrel("render --help");
  EXPECT_NE(help.out.find("GridYMax = round(-ymin * 100 / 90)"), std::string::npos);
}

}  // namespace
