// A host in a few dozen lines: loads the control's module, embeds the control in a container,
// feeds it a second of a stereo tone block by block while its refresh timer animates it, listens
// to its pointer events, and saves what it shows.
//
//   host_example MODULE OUT.png
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "OndrelSpectrel2.h"
#include "platform/automation/SafeArray.h"
#include "platform/com/Apartment.h"
#include "platform/gdi/Gdi.h"
#include "tools/container/Container.h"
#include "tools/container/Spectrel2EventSink.h"

namespace {

int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "host_example: %s failed (0x%08X)\n", what, static_cast<unsigned>(hr));
  return 1;
}

// One block of frames of a stereo tone: 1 kHz on the left, 3 kHz on the right.
void FillTone(SAFEARRAY* block, long firstFrame, long frames) {
  auto* samples = static_cast<SHORT*>(block->pvData);
  for (long i = 0; i < frames; ++i) {
    const double t = static_cast<double>(firstFrame + i) / 44100.0;
    samples[2 * i] = static_cast<SHORT>(std::lround(16000.0 * std::sin(6.283185307179586 * 1000.0 * t)));
    samples[2 * i + 1] = static_cast<SHORT>(std::lround(8000.0 * std::sin(6.283185307179586 * 3000.0 * t)));
  }
}

int Run(GetClassObjectProc getClassObject, const char* out) {
  SpectrelContainer container(600, 300);
  HRESULT hr = container.Create(getClassObject, CLSID_Spectrel2);
  if (FAILED(hr)) return Fail("creating the control", hr);
  container.Embed();
  // In place: the control makes its window and starts its 30 ms refresh timer.
  hr = container.Activate({0, 0, 600, 300});
  if (FAILED(hr)) return Fail("activating the control", hr);

  ComPtr<ISpectrel2> control;
  container.Control()->QueryInterface(IID_ISpectrel2, OutVoid(control));
  control->put_VisType(vtFFTFire);
  control->put_WindowFFTType(fftWindowHanning);
  control->SetFormatArray(FQ_44_KHZ, STEREO);

  ComPtr<Spectrel2EventSink> events;
  Spectrel2EventSink::Create(&events);
  events->onMouseMove = [](LONG x, LONG y, LONG hz, LONG db) {
    std::printf("pointer at %ld,%ld: %ld Hz, %ld dB\n", static_cast<long>(x), static_cast<long>(y),
                static_cast<long>(hz), static_cast<long>(db));
  };
  DWORD cookie = 0;
  events->Connect(control.Get(), &cookie);

  // A second of audio in blocks of 1024 frames, at the pace it would play; the ticks, paints
  // and events all run on this thread while its messages are pumped.
  const long frames = 1024;
  SAFEARRAY* block = SafeArrayCreateVector(VT_I2, 0, 2 * frames);
  for (long first = 0; first < 44100; first += frames) {
    FillTone(block, first, frames);
    control->SendArray(&block);
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(frames * 1000000 / 44100);
    while (std::chrono::steady_clock::now() < until) {
      container.PumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  SafeArrayDestroy(block);

  // The pointer over the plot, as the window would report it.
  PostMessage(container.ControlWindow(), WM_MOUSEMOVE, 0, MAKELPARAM(100, 120));
  container.PumpMessages();

  HBITMAP picture = container.DrawViewToBitmap(600, 300, {0, 0, 600, 300}, &hr);
  if (!picture) return Fail("drawing the view", hr);
  hr = GdiSaveBitmapPng(picture, out);
  DeleteObject(picture);
  if (FAILED(hr)) return Fail("writing the picture", hr);

  events->Disconnect(control.Get(), cookie);
  control = nullptr;
  container.Close();  // deactivates: the refresh timer stops, the window goes
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: host_example MODULE OUT.png\n", stderr);
    return 2;
  }
  // The module stays loaded until the process ends, as a host's usually does.
  void* module = dlopen(argv[1], RTLD_NOW);
  if (!module) {
    std::fprintf(stderr, "host_example: %s\n", dlerror());
    return 1;
  }
  auto getClassObject = reinterpret_cast<GetClassObjectProc>(dlsym(module, "DllGetClassObject"));
  if (!getClassObject) return Fail("finding DllGetClassObject", E_FAIL);
  if (FAILED(CoInitialize(nullptr))) return Fail("entering an apartment", E_FAIL);  // the control's thread
  const int status = Run(getClassObject, argv[2]);
  CoUninitialize();
  return status;
}
