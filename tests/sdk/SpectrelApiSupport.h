// Helpers for the C API's tests: a control made in the test's folder, audio to push, and
// pictures drawn through the API next to those of the spectrel binary.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sdk/spectrel.h"
#include "tools/spectrel/SpectrelFixture.h"

// Stereo frames: a tone on the left, another at half the level on the right.
inline std::vector<short> TwoTones(int frames, int rate, double left = 1000, double right = 3000) {
  const std::vector<short> l = Tone(frames, left, rate, 16000), r = Tone(frames, right, rate, 8000);
  std::vector<short> v(static_cast<std::size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    v[2 * i] = l[i];
    v[2 * i + 1] = r[i];
  }
  return v;
}

// A control's picture as 0x00RRGGBB values, read from a BGRX drawing.
inline std::vector<std::uint32_t> Picture(spectrel* control) {
  int width = 0, height = 0;
  EXPECT_EQ(spectrel_size(control, &width, &height), SPECTREL_OK);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  EXPECT_EQ(spectrel_draw(control, pixels.data(), width, height, static_cast<size_t>(width) * 4, SPECTREL_PIXELS_BGRX),
            SPECTREL_OK)
      << spectrel_errmsg();
  return pixels;
}

// How many pixels differ, and where the first is.
inline std::string Difference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int width) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  std::size_t count = 0, first = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && count++ == 0) first = i;
  }
  if (!count) return {};
  return std::to_string(count) + " pixels differ, the first at " + std::to_string(first % width) + "," +
         std::to_string(first / width);
}

class ApiFixture : public SpectrelFixture {
 protected:
  void SetUp() override {
    SpectrelFixture::SetUp();
    ASSERT_EQ(spectrel_create(600, 300, nullptr, &control), SPECTREL_OK) << spectrel_errmsg();
  }
  void TearDown() override {
    EXPECT_EQ(spectrel_destroy(control), SPECTREL_OK) << spectrel_errmsg();
    SpectrelFixture::TearDown();
  }

  // Pushes the frames (interleaved, channels as the control's format says) in pieces of piece.
  void Push(const std::vector<short>& samples, int channels, std::size_t piece = 4096) {
    const std::size_t frames = samples.size() / channels;
    for (std::size_t done = 0; done < frames; done += piece) {
      const std::size_t n = std::min(piece, frames - done);
      ASSERT_EQ(spectrel_push_s16(control, samples.data() + done * channels, n), SPECTREL_OK) << spectrel_errmsg();
    }
  }

  // The picture spectrel render writes for args, as 0x00RRGGBB values.
  std::vector<std::uint32_t> Rendered(const std::string& args) {
    const Outcome r = Spectrel("render " + args + " -o" + Quoted("rendered.png"));
    EXPECT_EQ(r.status, 0) << r.err;
    Image image;
    EXPECT_TRUE(LoadImage(Path("rendered.png"), &image));
    return image.pixels;
  }

  spectrel* control = nullptr;
};
