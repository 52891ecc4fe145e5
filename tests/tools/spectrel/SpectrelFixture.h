// Runs the built spectrel binary in a temporary folder of its own and reads what it left: its
// exit status, standard output and standard error, the files it wrote.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"

struct Outcome {
  int status = -1;
  std::string out, err;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

// A decoded PNG: size and 0x00RRGGBB pixels.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  int Count(std::uint32_t colour) const {
    int n = 0;
    for (std::uint32_t p : pixels) n += p == colour;
    return n;
  }
};

inline bool LoadImage(const std::string& path, Image* image) {
  HBITMAP bitmap = GdiLoadPng(path.c_str());
  GdiPixels px{};
  if (!bitmap || !GdiGetPixels(bitmap, &px)) {
    if (bitmap) DeleteObject(bitmap);
    return false;
  }
  image->width = px.width;
  image->height = px.height;
  image->pixels.clear();
  for (int y = 0; y < px.height; ++y)
    for (int x = 0; x < px.width; ++x) image->pixels.push_back(px.bits[y * px.stride + x]);
  DeleteObject(bitmap);
  return true;
}

// Interleaved 16-bit frames: a sine of hz at rate, amplitude in sample units.
inline std::vector<short> Tone(int frames, double hz, int rate, double amplitude = 32767) {
  std::vector<short> v(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i)
    v[i] = static_cast<short>(std::lround(amplitude * std::sin(6.283185307179586 * hz * i / rate)));
  return v;
}

class SpectrelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "spectrel-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }

  std::string Path(const std::string& name) const { return m_dir + "/" + name; }
  // " 'DIR/name'", to append to a command line.
  std::string Quoted(const std::string& name) const { return " '" + Path(name) + "'"; }

  // Runs "spectrel ARGS" through the shell with standard input from stdinFile (or nothing);
  // prefix goes before it in the same shell (limits, traps).
  Outcome Spectrel(const std::string& args, const std::string& stdinFile = "", const std::string& prefix = "") const {
    return Run(prefix + " exec '" + SPECTREL_BINARY + "' " + args, stdinFile);
  }

  // Runs a shell command, its output and errors captured.
  Outcome Run(const std::string& command, const std::string& stdinFile = "") const {
    const std::string out = Path(".stdout"), err = Path(".stderr");
    const std::string cmd = "{ " + command + "; } >'" + out + "' 2>'" + err + "' <" +
                            (stdinFile.empty() ? std::string("/dev/null") : "'" + stdinFile + "'");
    Outcome r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
  }

  // 16-bit PCM frames (interleaved) as a sound file of the given format.
  void WriteSound(const std::string& name, const std::vector<short>& samples, int channels, int rate = 44100,
                  int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) const {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(Path(name).c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_writef_short(f, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
    sf_close(f);
  }

  // The names in the folder, so that a file left behind shows.
  std::vector<std::string> Names(const std::string& folder = "") const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? m_dir : Path(folder)))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string m_dir;
};
