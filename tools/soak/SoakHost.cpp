// A long run of the control as a live host drives it, watching the process's memory: the control
// active in place with its refresh timer running, fed a stereo block every 10 ms, its view drawn
// ten times a second, and every second something else changed: display mode, window
// function, analysis size, level band, scale font (a new font object, or the same one resized),
// size, and the pointer moved over it with an event sink connected. Every cycle of changes comes
// round within the first minute, which so fills the caches and pools that then stay; the resident
// size is sampled every second, and after that minute it must not grow.
//
//   soak_host MODULE [SECONDS]        (default 600)
//
// Prints a line a minute and a summary; exits 0 when the memory held, 1 when it grew, 2 when
// the control could not be run.
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "OndrelSpectrel2.h"
#include "platform/automation/Font.h"
#include "platform/automation/SafeArray.h"
#include "platform/com/Apartment.h"
#include "platform/gdi/Gdi.h"
#include "tools/container/Container.h"
#include "tools/container/Spectrel2EventSink.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double WarmUpSeconds = 60;
// The memory of a minute is the median of its samples, which a picture allocated at the moment of
// one sample does not move; after the warm-up no minute may hold more than the one after it
// by more than what an allocator's pools may still shift without the run having leaked.
constexpr double ToleranceMiB = 2;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}
constexpr long BlockFrames = 2048;

double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "soak_host: %s failed (0x%08X)\n", what, static_cast<unsigned>(hr));
  return 2;
}

// A tone that sweeps and a little noise on the left, a steady tone on the right.
void FillBlock(SAFEARRAY* block, long long firstFrame, unsigned* noise) {
  auto* samples = static_cast<SHORT*>(block->pvData);
  for (long i = 0; i < BlockFrames; ++i) {
    const double t = static_cast<double>(firstFrame + i) / 44100.0;
    const double sweep = 200.0 + 4000.0 * (0.5 + 0.5 * std::sin(t * 0.7));
    *noise = *noise * 1103515245u + 12345u;
    const double hiss = (static_cast<double>(*noise >> 16 & 0x7FFF) - 16384.0) / 16.0;
    samples[2 * i] = static_cast<SHORT>(std::lround(12000.0 * std::sin(6.283185307179586 * sweep * t) + hiss));
    samples[2 * i + 1] = static_cast<SHORT>(std::lround(9000.0 * std::sin(6.283185307179586 * 1000.0 * t)));
  }
}

ComPtr<IFontDisp> NewFont(const char16_t* face, LONGLONG size, SHORT weight) {
  std::u16string name = face;
  FONTDESC desc{sizeof(FONTDESC), name.data(), CY{size}, weight, 0, FALSE, FALSE, FALSE};
  ComPtr<IFontDisp> font;
  OleCreateFontIndirect(&desc, IID_IFontDisp, OutVoid(font));
  return font;
}

int Run(GetClassObjectProc getClassObject, double seconds) {
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{600, 300}, {800, 600}, {320, 200}, {1200, 900}, {400, 1600}};
  SpectrelContainer container(1200, 1600);
  HRESULT hr = container.Create(getClassObject, CLSID_Spectrel2);
  if (SUCCEEDED(hr)) hr = container.Embed();
  if (SUCCEEDED(hr)) hr = container.Resize(sizes[0].width, sizes[0].height);
  if (SUCCEEDED(hr)) hr = container.Activate({0, 0, sizes[0].width, sizes[0].height});
  if (FAILED(hr)) return Fail("activating the control", hr);
  ComPtr<ISpectrel2> control;
  container.Control()->QueryInterface(IID_ISpectrel2, OutVoid(control));
  control->SetFormatArray(FQ_44_KHZ, STEREO);

  ComPtr<Spectrel2EventSink> events;
  Spectrel2EventSink::Create(&events);
  long long eventsSeen = 0;
  events->onMouseMove = [&](LONG, LONG, LONG, LONG) { ++eventsSeen; };
  events->onMouseDown = [&](LONG, LONG, LONG, LONG) { ++eventsSeen; };
  events->onMouseUp = [&](LONG, LONG, LONG, LONG) { ++eventsSeen; };
  DWORD cookie = 0;
  events->Connect(control.Get(), &cookie);
  ComPtr<IFontDisp> kept = NewFont(u"DejaVu Sans", 90000, FW_NORMAL);

  SAFEARRAY* block = SafeArrayCreateVector(VT_I2, 0, 2 * BlockFrames);
  if (!block) return Fail("making a block", E_OUTOFMEMORY);
  unsigned noise = 1;
  long long frame = 0, blocks = 0, pictures = 0, changes = 0;
  std::vector<double> samples;  // one a second
  double warmPeak = 0;
  const Clock::time_point start = Clock::now();
  Clock::time_point nextBlock = start, nextPicture = start, nextChange = start, nextSample = start;
  int width = sizes[0].width, height = sizes[0].height;

  for (;;) {
    const Clock::time_point now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - start).count();
    if (elapsed >= seconds) break;
    if (now >= nextBlock) {
      FillBlock(block, frame, &noise);
      control->SendArray(&block);
      frame += BlockFrames;
      ++blocks;
      nextBlock += std::chrono::milliseconds(10);
    }
    if (now >= nextPicture) {
      HBITMAP picture = container.DrawViewToBitmap(width, height, {0, 0, width, height});
      if (picture) DeleteObject(picture);
      ++pictures;
      nextPicture += std::chrono::milliseconds(100);
    }
    if (now >= nextChange) {
      const long long c = changes++;
      control->put_VisType(static_cast<VisTypeConstants>(c % 6));
      control->put_WindowFFTType(static_cast<FFTWindowEnum>(c % 5));
      control->put_WindowArraySize(64L << (2 * (c % 5)));
      control->put_GridYMin(static_cast<LONG>((c * 7) % 40) - 20);
      control->put_GridYMax(static_cast<LONG>(60 + (c * 11) % 60));
      control->put_BorderStyle(static_cast<BorderTypeConstants>(c % 4));
      if (c % 2 == 0) {
        // A new font object each time, of sizes that keep changing.
        control->putref_ScaleFont(NewFont(c % 4 == 0 ? u"DejaVu Sans" : u"DejaVu Serif", 60000 + (c % 20) * 20000,
                                          c % 3 == 0 ? FW_BOLD : FW_NORMAL).Get());
      } else {
        // The same object, resized and given again.
        ComPtr<IFont> font;
        kept->QueryInterface(IID_IFont, OutVoid(font));
        font->put_Size(CY{70000 + (c % 20) * 20000});
        control->putref_ScaleFont(kept.Get());
      }
      if (c % 3 == 2) {
        const Size size = sizes[(c / 3) % std::size(sizes)];
        width = size.width;
        height = size.height;
        container.Resize(width, height);
      }
      HWND window = container.ControlWindow();
      const DWORD t = GetTickCount();
      UserInjectPointer(window, PointerAction::Move, static_cast<int>(c * 37 % width), static_cast<int>(c * 23 % height), t);
      UserInjectPointer(window, PointerAction::LeftDown, 10, 10, t + 1);
      UserInjectPointer(window, PointerAction::LeftUp, 10, 10, t + 2);
      nextChange += std::chrono::seconds(1);
    }
    if (now >= nextSample) {
      const double rss = ResidentMiB();
      samples.push_back(rss);
      if (elapsed < WarmUpSeconds) warmPeak = std::max(warmPeak, rss);
      if (samples.size() % 60 == 0) {
        std::printf("minute %zu: resident %.1f MiB, %lld blocks, %lld pictures, %lld changes, %lld events\n",
                    samples.size() / 60, rss, blocks, pictures, changes, eventsSeen);
        std::fflush(stdout);
      }
      nextSample += std::chrono::seconds(1);
    }
    // The refresh timer's ticks, paints and events arrive here.
    container.PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  events->Disconnect(control.Get(), cookie);
  SafeArrayDestroy(block);
  kept = nullptr;
  control = nullptr;
  container.Close();

  // The medians of the minutes after the warm-up (a last part minute of at least 30 s counts).
  const std::size_t warm = static_cast<std::size_t>(WarmUpSeconds);
  std::vector<double> minutes;
  for (std::size_t from = warm; from + 30 <= samples.size(); from += 60) {
    const std::size_t to = std::min(from + 60, samples.size());
    minutes.push_back(Median(std::vector<double>(samples.begin() + from, samples.begin() + to)));
  }
  std::printf("soak: %.0f s, %lld blocks fed, %lld pictures drawn, %lld changes, %lld events\n", seconds, blocks,
              pictures, changes, eventsSeen);
  if (minutes.size() < 2) {
    std::printf("soak: %.0f s is too short to judge: the first %.0f s are the warm-up\n", seconds, WarmUpSeconds);
    return 0;
  }
  std::string medians;
  for (double m : minutes) {
    char text[32];
    std::snprintf(text, sizeof text, " %.1f", m);
    medians += text;
  }
  const double first = minutes.front(), last = minutes.back();
  std::printf("soak: resident %.1f MiB at most in the warm-up; medians of the minutes after it (MiB):%s\n", warmPeak,
              medians.c_str());
  const double grown = *std::max_element(minutes.begin(), minutes.end()) - first;
  std::printf("soak: from the first minute after the warm-up to the last: %+.1f MiB; largest rise %.1f MiB\n",
              last - first, grown);
  if (grown > ToleranceMiB) {
    std::printf("soak: FAILED: memory grew by %.1f MiB after the first minute (more than %.0f MiB)\n", grown,
                ToleranceMiB);
    return 1;
  }
  std::printf("soak: memory held (within %.0f MiB)\n", ToleranceMiB);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: soak_host MODULE [SECONDS]\n", stderr);
    return 2;
  }
  const double seconds = argc == 3 ? std::atof(argv[2]) : 600;
  if (!(seconds > 0)) {
    std::fputs("soak_host: SECONDS must be a positive number\n", stderr);
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW);
  if (!module) {
    std::fprintf(stderr, "soak_host: %s\n", dlerror());
    return 2;
  }
  auto getClassObject = reinterpret_cast<GetClassObjectProc>(dlsym(module, "DllGetClassObject"));
  if (!getClassObject) return Fail("finding DllGetClassObject", E_FAIL);
  // Large blocks (pictures, tables) always come from and go back to the system, rather than the
  // heap growing its threshold and keeping freed pictures, which would hide a leak in noise.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  if (FAILED(CoInitialize(nullptr))) return Fail("entering an apartment", E_FAIL);
  const int status = Run(getClassObject, seconds);
  CoUninitialize();
  return status;
}
