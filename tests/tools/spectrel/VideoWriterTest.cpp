#include "tools/spectrel/VideoModule.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "VideoDecoder.h"

namespace {

// A folder of the test's own, removed when the test program ends.
struct TempFolderOwner {
  std::string path = (std::filesystem::temp_directory_path() / ("video-writer-" + std::to_string(getpid()))).string();
  TempFolderOwner() { std::filesystem::create_directories(path); }
  ~TempFolderOwner() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::string& TempFolder() {
  static const TempFolderOwner folder;
  return folder.path;
}

// A flat picture of the control's kind: background, a grid, a bar that moves with the frame, and
// a gradient along the bottom.
std::vector<std::uint32_t> Picture(int w, int h, int frame) {
  std::vector<std::uint32_t> p(static_cast<std::size_t>(w) * h, 0x102030);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint32_t& v = p[static_cast<std::size_t>(y) * w + x];
      if (y % 16 == 0 || x % 20 == 0) v = 0x707070;
      if (std::abs(x - (frame * 5) % w) < 6 && y > h / 4) v = 0x40FF40;
      if (y >= h - 12) v = (static_cast<std::uint32_t>(x * 255 / w) << 16) | 0x2000u;
    }
  }
  return p;
}

struct Written {
  bool ok = false;
  std::string error;
  std::string videoCodec;
};

Written Write(const std::string& path, int w, int h, int frames, double fps, int rate, double seconds) {
  Written result;
  std::unique_ptr<OutputFile> out = OutputFile::Open(path, &result.error);
  if (!out) return result;
  OutputFileVideo bytes(*out);
  VideoSettings s;
  s.name = path;
  s.width = w;
  s.height = h;
  s.framesPerSecond = fps;
  s.sampleRate = rate;
  s.channels = 2;
  std::unique_ptr<VideoWriter> video = OpenVideoWriter(s, bytes, &result.error);
  if (!video) return result;
  result.videoCodec = video->VideoCodec();
  // Sound in uneven blocks, ahead of the pictures as a timeline reads it.
  const long long total = static_cast<long long>(seconds * rate);
  std::vector<std::int16_t> tone(static_cast<std::size_t>(total) * 2);
  for (long long i = 0; i < total; ++i) {
    const double v = 0.5 * std::sin(6.283185307179586 * 440.0 * i / rate);
    tone[2 * i] = static_cast<std::int16_t>(std::lround(v * 32767));
    tone[2 * i + 1] = static_cast<std::int16_t>(std::lround(-v * 32767));
  }
  long long sent = 0;
  for (int f = 0; f < frames; ++f) {
    const long long until = std::min(total, static_cast<long long>((f + 1) / fps * rate) + 777);
    if (until > sent && !video->AddSound(tone.data() + 2 * sent, until - sent, &result.error)) return result;
    sent = std::max(sent, until);
    const std::vector<std::uint32_t> picture = Picture(w, h, f);
    if (!video->AddFrame(picture.data(), w, &result.error)) return result;
  }
  if (sent < total && !video->AddSound(tone.data() + 2 * sent, total - sent, &result.error)) return result;
  result.ok = video->Finish(&result.error) && out->Commit(&result.error);
  return result;
}

// A second and a fifth of pictures and sound in every container: read back, the file has every
// frame at its size and rate, lasts as long as the input, carries the sound, and each picture is
// the one written within the codec's loss.
TEST(VideoWriter, EveryContainerDecodesToTheFramesAndSoundWritten) {
  const struct {
    const char* file;
    int w, h;
  } cases[] = {{"a.mp4", 160, 96}, {"b.mkv", 160, 96}, {"c.webm", 160, 96}, {"odd.mp4", 161, 97}};
  constexpr int Frames = 30;
  constexpr double Fps = 25;
  constexpr int Rate = 44100;
  for (const auto& c : cases) {
    const std::string path = TempFolder() + "/" + c.file;
    const Written w = Write(path, c.w, c.h, Frames, Fps, Rate, Frames / Fps);
    ASSERT_TRUE(w.ok) << c.file << ": " << w.error;
    const DecodedVideo d = DecodeVideo(path);
    ASSERT_TRUE(d.ok) << c.file << ": " << d.error;
    EXPECT_EQ(d.videoCodec.empty(), false);
    // Odd sizes gain a column or row: 4:2:0 pictures have even sizes.
    EXPECT_EQ(d.width, c.w + (c.w & 1)) << c.file;
    EXPECT_EQ(d.height, c.h + (c.h & 1)) << c.file;
    ASSERT_EQ(d.frames.size(), static_cast<std::size_t>(Frames)) << c.file;
    EXPECT_NEAR(d.framesPerSecond, Fps, 0.01) << c.file;
    EXPECT_NEAR(d.videoSeconds, Frames / Fps, 1.5 / Fps) << c.file;
    EXPECT_FALSE(d.soundCodec.empty()) << c.file;
    EXPECT_EQ(d.soundChannels, 2) << c.file;
    ASSERT_GT(d.soundRate, 0) << c.file;
    // Encoders add a little priming and padding; the length is the input's within a tenth.
    EXPECT_NEAR(static_cast<double>(d.soundSamples) / d.soundRate, Frames / Fps, 0.1) << c.file;
    EXPECT_NEAR(d.peakSound, 0.5, 0.1) << c.file;
    for (int f : {0, 13, Frames - 1}) {
      const std::vector<std::uint32_t> want = Picture(c.w, c.h, f);
      const std::vector<std::uint8_t>& got = d.frames[static_cast<std::size_t>(f)];
      double total = 0;
      int far = 0;
      for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) {
          const std::uint32_t v = want[static_cast<std::size_t>(y) * c.w + x];
          const std::uint8_t* g = &got[(static_cast<std::size_t>(y) * d.width + x) * 3];
          const int diff = std::abs(g[0] - static_cast<int>((v >> 16) & 0xFF)) + std::abs(g[1] - static_cast<int>((v >> 8) & 0xFF)) +
                           std::abs(g[2] - static_cast<int>(v & 0xFF));
          total += diff / 3.0;
          if (diff > 3 * 48) ++far;
        }
      }
      EXPECT_LT(total / (c.w * c.h), 6.0) << c.file << " frame " << f;
      EXPECT_LT(far, c.w * c.h / 50) << c.file << " frame " << f;
    }
  }
}

// Mean difference per channel between a decoded picture (rgb24 of decodedWidth) and a frame.
double MeanDifference(const std::vector<std::uint8_t>& got, int decodedWidth, const std::vector<std::uint32_t>& want, int w, int h) {
  double total = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t v = want[static_cast<std::size_t>(y) * w + x];
      const std::uint8_t* g = &got[(static_cast<std::size_t>(y) * decodedWidth + x) * 3];
      total += (std::abs(g[0] - static_cast<int>((v >> 16) & 0xFF)) + std::abs(g[1] - static_cast<int>((v >> 8) & 0xFF)) +
                std::abs(g[2] - static_cast<int>(v & 0xFF))) / 3.0;
    }
  }
  return total / (w * h);
}

// Frames converted on several threads at once, each into a picture of its own, then added in
// order, as the frame workers do: every decoded picture is its own frame, nearer to it than to
// the frames beside it, so none was converted into another's picture or added out of turn.
TEST(VideoWriter, PicturesConvertedOnManyThreadsArriveInOrder) {
  constexpr int W = 161, H = 97, Frames = 24, Threads = 4;
  const std::string path = TempFolder() + "/threads.mp4";
  std::string error;
  std::unique_ptr<OutputFile> out = OutputFile::Open(path, &error);
  ASSERT_TRUE(out) << error;
  OutputFileVideo bytes(*out);
  VideoSettings s;
  s.name = path;
  s.width = W;
  s.height = H;
  s.sampleRate = 0;
  std::unique_ptr<VideoWriter> video = OpenVideoWriter(s, bytes, &error);
  ASSERT_TRUE(video) << error;
  for (int first = 0; first < Frames; first += Threads) {
    std::vector<std::unique_ptr<VideoPicture>> pictures(Threads);
    std::vector<std::string> errors(Threads);
    std::vector<std::thread> converters;
    for (int t = 0; t < Threads; ++t) {
      converters.emplace_back([&, t] {
        const std::vector<std::uint32_t> frame = Picture(W, H, first + t);
        pictures[t] = video->NewPicture(&errors[t]);
        if (pictures[t] && !pictures[t]->Convert(frame.data(), W, &errors[t])) pictures[t].reset();
      });
    }
    for (std::thread& t : converters) t.join();
    for (int t = 0; t < Threads; ++t) {
      ASSERT_TRUE(pictures[t]) << errors[t];
      ASSERT_TRUE(video->AddPicture(*pictures[t], &error)) << error;
    }
  }
  ASSERT_TRUE(video->Finish(&error) && out->Commit(&error)) << error;
  const DecodedVideo d = DecodeVideo(path);
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_EQ(d.frames.size(), static_cast<std::size_t>(Frames));
  for (int f = 0; f < Frames; ++f) {
    const double own = MeanDifference(d.frames[f], d.width, Picture(W, H, f), W, H);
    EXPECT_LT(own, 6.0) << "frame " << f;
    for (int other : {f - 1, f + 1}) {
      if (other < 0 || other >= Frames) continue;
      EXPECT_LT(own, MeanDifference(d.frames[f], d.width, Picture(W, H, other), W, H)) << "frame " << f << " against " << other;
    }
  }
}

// A sound encoder that cannot write (a full device) fails on its own thread; the failure comes
// back from a later call with the reason, and nothing hangs, however much sound is still offered.
TEST(VideoWriter, AFailureOfTheSoundThreadIsReportedByALaterCall) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::string error;
  std::unique_ptr<OutputFile> full = OutputFile::Open("/dev/full", &error);
  ASSERT_TRUE(full) << error;
  OutputFileVideo bytes(*full);
  VideoSettings s;
  s.name = "full.mkv";
  s.width = 64;
  s.height = 48;
  std::unique_ptr<VideoWriter> video = OpenVideoWriter(s, bytes, &error);
  bool ok = video != nullptr;
  const std::vector<std::int16_t> noise = [] {
    std::vector<std::int16_t> v(2 * 44100);
    std::uint32_t r = 1;
    for (std::int16_t& x : v) x = static_cast<std::int16_t>((r = r * 1664525u + 1013904223u) >> 16);
    return v;
  }();
  // Far more than the sound thread's queue holds: the calls must wait for it, then fail.
  for (int second = 0; ok && second < 120; ++second) ok = video->AddSound(noise.data(), 44100, &error);
  if (ok) ok = video->Finish(&error);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("No space left"), std::string::npos) << error;
}

TEST(VideoWriter, UnknownContainersAndFailedWritesEndWithAMessage) {
  std::string error;
  const std::string path = TempFolder() + "/clip.avi";
  std::unique_ptr<OutputFile> out = OutputFile::Open(path, &error);
  ASSERT_TRUE(out) << error;
  VideoSettings s;
  s.name = path;
  s.width = 64;
  s.height = 48;
  OutputFileVideo bytes(*out);
  EXPECT_EQ(OpenVideoWriter(s, bytes, &error), nullptr);
  EXPECT_NE(error.find("clip.avi"), std::string::npos) << error;
  EXPECT_NE(error.find(".mp4"), std::string::npos) << error;
  out.reset();
  EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is left behind";

  // A device that takes no bytes: the failure names the file and says why.
  if (std::filesystem::exists("/dev/full")) {
    error.clear();
    std::unique_ptr<OutputFile> full = OutputFile::Open("/dev/full", &error);
    ASSERT_TRUE(full) << error;
    s.name = "full.mkv";
    OutputFileVideo fullBytes(*full);
    std::unique_ptr<VideoWriter> video = OpenVideoWriter(s, fullBytes, &error);
    bool ok = video != nullptr;
    const std::vector<std::uint32_t> picture = Picture(64, 48, 0);
    for (int f = 0; ok && f < 200; ++f) ok = video->AddFrame(picture.data(), 64, &error);
    if (ok) ok = video->Finish(&error);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("No space left"), std::string::npos) << error;
  }
}

}  // namespace
