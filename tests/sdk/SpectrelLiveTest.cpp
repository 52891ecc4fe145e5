// A live control: its refresh timer's ticks reach the host through the descriptor and
// spectrel_dispatch, every new picture is told, the pointer's events (double clicks included)
// come back, and callbacks cannot pull the control away from under the call that runs them.
#include <poll.h>

#include <chrono>

#include "SpectrelApiSupport.h"

namespace {

bool Readable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
}

void CountPicture(void* user, spectrel*) { ++*static_cast<int*>(user); }

// Serves the control as a main loop would, for about ms milliseconds.
void Serve(spectrel* control, int fd, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (Readable(fd, 20)) {
      ASSERT_EQ(spectrel_dispatch(control), SPECTREL_OK) << spectrel_errmsg();
    }
  }
}

TEST_F(ApiFixture, ALiveControlTicksThroughItsDescriptorAndTellsOfEveryNewPicture) {
  int pictures = 0;
  ASSERT_EQ(spectrel_on_picture(control, &CountPicture, &pictures), SPECTREL_OK);
  ASSERT_EQ(spectrel_set_mode(control, SPECTREL_MODE_FIRE), SPECTREL_OK);
  ASSERT_EQ(spectrel_set_live(control, 1), SPECTREL_OK) << spectrel_errmsg();
  int fd = -1;
  ASSERT_EQ(spectrel_fd(control, &fd), SPECTREL_OK);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pictures, 1) << "the first picture, once live";

  const std::vector<short> tone = TwoTones(8192, 44100);
  Push(tone, 2);  // analysed at once, shown by the ticks
  pictures = 0;
  ASSERT_TRUE(Readable(fd, 5000)) << "a tick arrives within a few periods";
  ASSERT_EQ(spectrel_dispatch(control), SPECTREL_OK);
  EXPECT_GE(pictures, 1) << "the tick redrew";
  EXPECT_FALSE(Readable(fd, 0)) << "nothing waits after the dispatch";
  Serve(control, fd, 300);
  EXPECT_GE(pictures, 3) << "ticks keep coming every 30 ms while the bars rise";

  // What is drawn is the control's latest picture: fire bars over the two tones.
  const std::vector<std::uint32_t> shown = Picture(control);
  int warm = 0;
  for (std::uint32_t p : shown) warm += ((p >> 16) & 0xFF) > 150 && (p & 0xFF) < 100;
  EXPECT_GT(warm, 100);

  // Back to audio time: no more ticks, and the host's clock works again.
  ASSERT_EQ(spectrel_set_live(control, 0), SPECTREL_OK);
  Serve(control, fd, 100);
  pictures = 0;
  Serve(control, fd, 100);
  EXPECT_EQ(pictures, 0);
  EXPECT_EQ(spectrel_advance(control, 0, 1), SPECTREL_NEED_AUDIO) << "audio time starts again at 0";
}

TEST_F(ApiFixture, TheLivePictureIsTheViewTheHostsClockWouldDraw) {
  // The waveform shows the last block as it is, whatever the ticks: the live control's window
  // and the view of a control in audio time must then agree pixel for pixel.
  const std::vector<short> tone = TwoTones(1024, 44100, 300, 700);
  spectrel* offline = nullptr;
  ASSERT_EQ(spectrel_create(600, 300, nullptr, &offline), SPECTREL_OK);
  for (spectrel* c : {control, offline}) ASSERT_EQ(spectrel_set_mode(c, SPECTREL_MODE_WAVEFORM), SPECTREL_OK);
  ASSERT_EQ(spectrel_set_live(control, 1), SPECTREL_OK);
  ASSERT_EQ(spectrel_push_s16(control, tone.data(), 1024), SPECTREL_OK);
  ASSERT_EQ(spectrel_push_s16(offline, tone.data(), 1024), SPECTREL_OK);
  ASSERT_EQ(spectrel_advance(offline, 0, 1), SPECTREL_OK);
  EXPECT_EQ(Difference(Picture(control), Picture(offline), 600), "");
  // Resized, the live picture follows at once.
  ASSERT_EQ(spectrel_resize(control, 320, 200), SPECTREL_OK);
  ASSERT_EQ(spectrel_resize(offline, 320, 200), SPECTREL_OK);
  std::vector<std::uint32_t> old(600 * 300);
  EXPECT_EQ(spectrel_draw(control, old.data(), 600, 300, 2400, SPECTREL_PIXELS_BGRX), SPECTREL_INVALID);
  EXPECT_EQ(Difference(Picture(control), Picture(offline), 320), "");
  EXPECT_EQ(spectrel_destroy(offline), SPECTREL_OK);
}

std::string EventName(int kind) {
  static const char* const names[] = {"", "MouseMove", "MouseUp", "MouseDown", "MouseClick", "MouseDblClick"};
  return names[kind];
}

void RecordKind(void* user, spectrel*, const spectrel_event* event) {
  static_cast<std::vector<std::string>*>(user)->push_back(EventName(event->kind));
}

TEST_F(ApiFixture, LivePointerInputComesBackAsEventsDoubleClicksIncluded) {
  std::vector<std::string> events;
  ASSERT_EQ(spectrel_on_event(control, &RecordKind, &events), SPECTREL_OK);
  ASSERT_EQ(spectrel_set_live(control, 1), SPECTREL_OK);
  ASSERT_EQ(spectrel_pointer(control, SPECTREL_POINTER_MOVE, 100, 100, 1000), SPECTREL_OK);
  EXPECT_EQ(events, std::vector<std::string>{"MouseMove"});
  events.clear();
  // Two presses 100 ms apart at the same place.
  spectrel_pointer(control, SPECTREL_POINTER_PRESS, 100, 100, 2000);
  spectrel_pointer(control, SPECTREL_POINTER_RELEASE, 100, 100, 2050);
  spectrel_pointer(control, SPECTREL_POINTER_PRESS, 100, 100, 2100);
  spectrel_pointer(control, SPECTREL_POINTER_RELEASE, 100, 100, 2150);
  EXPECT_EQ(events, (std::vector<std::string>{"MouseDown", "MouseUp", "MouseClick", "MouseDblClick", "MouseUp",
                                              "MouseClick"}));
  events.clear();
  // A second later they are two clicks.
  spectrel_pointer(control, SPECTREL_POINTER_PRESS, 100, 100, 5000);
  spectrel_pointer(control, SPECTREL_POINTER_RELEASE, 100, 100, 5050);
  spectrel_pointer(control, SPECTREL_POINTER_PRESS, 100, 100, 6100);
  spectrel_pointer(control, SPECTREL_POINTER_RELEASE, 100, 100, 6150);
  EXPECT_EQ(events, (std::vector<std::string>{"MouseDown", "MouseUp", "MouseClick", "MouseDown", "MouseUp",
                                              "MouseClick"}));
}

// What a host's callback tried, and what came of it.
struct Attempts {
  spectrel* control = nullptr;
  int destroy = -1, dispatch = -1, pointer = -1, live = -1, set = -1;
  int calls = 0;
};

void TryEverything(void* user, spectrel*, const spectrel_event*) {
  auto* a = static_cast<Attempts*>(user);
  if (a->calls++) return;
  a->destroy = spectrel_destroy(a->control);
  a->dispatch = spectrel_dispatch(a->control);
  a->pointer = spectrel_pointer(a->control, SPECTREL_POINTER_MOVE, 1, 1, 0);
  a->live = spectrel_set_live(a->control, 0);
  a->set = spectrel_set(a->control, "VisType", "vtFFTGlass");
}

TEST_F(ApiFixture, ACallbackMayChangeTheControlButNotEndItOrPumpIt) {
  Attempts attempts;
  attempts.control = control;
  ASSERT_EQ(spectrel_on_event(control, &TryEverything, &attempts), SPECTREL_OK);
  ASSERT_EQ(spectrel_set_live(control, 1), SPECTREL_OK);
  ASSERT_EQ(spectrel_pointer(control, SPECTREL_POINTER_MOVE, 50, 50, 0), SPECTREL_OK);
  EXPECT_EQ(attempts.destroy, SPECTREL_MISUSE);
  EXPECT_EQ(attempts.dispatch, SPECTREL_MISUSE);
  EXPECT_EQ(attempts.pointer, SPECTREL_MISUSE);
  EXPECT_EQ(attempts.live, SPECTREL_MISUSE);
  EXPECT_EQ(attempts.set, SPECTREL_OK);
  int mode = -1;
  ASSERT_EQ(spectrel_get_mode(control, &mode), SPECTREL_OK) << "the control lives on";
  EXPECT_EQ(mode, SPECTREL_MODE_GLASS);
}

struct Other {
  spectrel* control = nullptr;
  int pictures = 0;
};

void CountOther(void* user, spectrel*) { ++static_cast<Other*>(user)->pictures; }

TEST_F(ApiFixture, OneDispatchServesEveryLiveControlOfTheThread) {
  Other other;
  ASSERT_EQ(spectrel_create(200, 100, nullptr, &other.control), SPECTREL_OK);
  ASSERT_EQ(spectrel_on_picture(other.control, &CountOther, &other), SPECTREL_OK);
  ASSERT_EQ(spectrel_set_live(control, 1), SPECTREL_OK);
  ASSERT_EQ(spectrel_set_live(other.control, 1), SPECTREL_OK);
  int fd = -1, otherFd = -1;
  ASSERT_EQ(spectrel_fd(control, &fd), SPECTREL_OK);
  ASSERT_EQ(spectrel_fd(other.control, &otherFd), SPECTREL_OK);
  EXPECT_EQ(fd, otherFd) << "one descriptor for the thread's queue";
  const std::vector<short> tone = TwoTones(2048, 44100);
  ASSERT_EQ(spectrel_push_s16(other.control, tone.data(), 2048), SPECTREL_OK);
  other.pictures = 0;
  // Only the first control is dispatched; the other's ticks are served and told all the same.
  Serve(control, fd, 300);
  EXPECT_GE(other.pictures, 2);
  EXPECT_EQ(spectrel_destroy(other.control), SPECTREL_OK);
}

}  // namespace
