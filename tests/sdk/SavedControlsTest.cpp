// Saved controls through the C API: one control restores one saved control after another, in
// either form, each taking over every stored property.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spectrel.h"

namespace {

std::vector<unsigned char> Saved(int mode, int border, int form) {
  spectrel* control = nullptr;
  EXPECT_EQ(spectrel_create(200, 100, nullptr, &control), SPECTREL_OK);
  spectrel_set_mode(control, mode);
  spectrel_set_border(control, border);
  void* bytes = nullptr;
  size_t size = 0;
  EXPECT_EQ(spectrel_save(control, form, &bytes, &size), SPECTREL_OK);
  std::vector<unsigned char> saved(static_cast<unsigned char*>(bytes), static_cast<unsigned char*>(bytes) + size);
  spectrel_free(bytes);
  spectrel_destroy(control);
  return saved;
}

TEST(SavedControls, OneControlRestoresOneSavedControlAfterAnotherInEitherForm) {
  const std::vector<unsigned char> fire = Saved(SPECTREL_MODE_FIRE, SPECTREL_BORDER_RAISED, SPECTREL_SAVE_COMPOUND);
  const std::vector<unsigned char> glass = Saved(SPECTREL_MODE_GLASS, SPECTREL_BORDER_SINGLE, SPECTREL_SAVE_COMPOUND);
  const std::vector<unsigned char> linear = Saved(SPECTREL_MODE_LINEAR, SPECTREL_BORDER_NONE, SPECTREL_SAVE_STREAM);
  spectrel* control = nullptr;
  ASSERT_EQ(spectrel_create(300, 150, nullptr, &control), SPECTREL_OK);
  struct Step {
    const std::vector<unsigned char>* saved;
    int mode, border;
  };
  // A compound file, a second one (the control already holds the first's storage), the bare
  // stream, and the first again.
  for (const Step& step : {Step{&fire, SPECTREL_MODE_FIRE, SPECTREL_BORDER_RAISED},
                           Step{&glass, SPECTREL_MODE_GLASS, SPECTREL_BORDER_SINGLE},
                           Step{&linear, SPECTREL_MODE_LINEAR, SPECTREL_BORDER_NONE},
                           Step{&fire, SPECTREL_MODE_FIRE, SPECTREL_BORDER_RAISED}}) {
    ASSERT_EQ(spectrel_load(control, step.saved->data(), step.saved->size()), SPECTREL_OK) << spectrel_errmsg();
    int mode = -1, border = -1;
    spectrel_get_mode(control, &mode);
    spectrel_get_border(control, &border);
    EXPECT_EQ(mode, step.mode);
    EXPECT_EQ(border, step.border);
  }
  spectrel_destroy(control);
}

}  // namespace
