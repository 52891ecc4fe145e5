#include "tools/spectrel/LiveView.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/automation/SafeArray.h"
#include "platform/automation/Variant.h"
#include "platform/com/Apartment.h"
#include "platform/gdi/Gdi.h"
#include "tools/container/Container.h"
#include "tools/container/Spectrel2EventSink.h"
#include "tools/spectrel/ControlOptions.h"
#include "tools/spectrel/ControlSource.h"
#include "tools/spectrel/OutputFile.h"
#include "tools/spectrel/PictureFile.h"
#include "tools/spectrel/SavedControl.h"
#include "tools/spectrel/ViewStatus.h"

namespace {

// The keys step through what the control takes: its display modes, window functions and border
// styles as the IDL lists them, and its analysis sizes, the powers of four in the size's range.
constexpr int ModeCount = static_cast<int>(std::size(VisTypeConstantsNames));
// A mode's key is its place in that list, one digit from 1.
static_assert(ModeCount >= 1 && ModeCount <= 9, "each display mode needs a digit key");
constexpr LONG WindowCount = static_cast<LONG>(std::size(FFTWindowEnumNames));
constexpr LONG BorderCount = static_cast<LONG>(std::size(BorderTypeConstantsNames));
constexpr std::size_t SizeCount = [] {
  std::size_t count = 0;
  for (long n = Spectrel2Ranges::WindowArraySizeLowest; n <= Spectrel2Ranges::WindowArraySizeHighest; n *= 4) ++count;
  return count;
}();
constexpr std::array<long, SizeCount> AnalysisSizes = [] {
  std::array<long, SizeCount> sizes{};
  long n = Spectrel2Ranges::WindowArraySizeLowest;
  for (long& size : sizes) {
    size = n;
    n *= 4;
  }
  return sizes;
}();
constexpr int LargestSizeIndex = static_cast<int>(AnalysisSizes.size()) - 1;

}  // namespace

std::string LiveViewKeys() {
  std::string modes;
  for (const EnumeratorName& mode : VisTypeConstantsNames)
    modes += (modes.empty() ? "" : ", ") + ModeOption.WordOf(mode.value);
  std::string range = "  1 ... " + std::to_string(ModeCount);
  range.resize(20, ' ');
  return "keys:\n" + range + modes +
         "\n"
         "  w, W              next, previous window function\n"
         "  +, -              larger, smaller analysis size\n"
         "  g                 grid on or off\n"
         "  x, y              horizontal, vertical scale on or off\n"
         "  b                 next border style\n"
         "  space             pause or go on\n"
         "  p                 write the control's view as a PNG snapshot\n"
         "  s                 save the control's properties (for --load and spectrel show)\n"
         "  q, Escape         quit (as does closing the window)\n";
}

namespace {

// Posted to the viewer's window: blocks wait in the feeder's mailbox; the input ended.
constexpr UINT WM_VIEW_BLOCKS = WM_APP + 1;
constexpr UINT WM_VIEW_ENDED = WM_APP + 2;

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// Reads a property through one member pointer, writes the opposite through the other and returns
// the state it asked for, which the callers turn into a note. A getter that leaves value untouched
// counts as off.
bool Toggle(ISpectrel2* control, HRESULT (STDMETHODCALLTYPE ISpectrel2::*get)(VARIANT_BOOL*),
            HRESULT (STDMETHODCALLTYPE ISpectrel2::*put)(VARIANT_BOOL)) {
  VARIANT_BOOL value = VARIANT_FALSE;
  (control->*get)(&value);
  // Compared with VARIANT_FALSE because VARIANT_TRUE is -1: any nonzero value counts as on.
  const bool on = value == VARIANT_FALSE;
  (control->*put)(on ? VARIANT_TRUE : VARIANT_FALSE);
  return on;
}

// A file name that does not exist yet: spectrel-YYYYMMDD-HHMMSS[-n] with the extension.
std::filesystem::path NewFilePath(const std::string& folder, const char* extension) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  // The first try has no number. A second file within the same second finds that name taken and
  // gets -2, the next -3.
  for (int n = 1;; ++n) {
    std::string name = std::string("spectrel-") + stamp + (n > 1 ? "-" + std::to_string(n) : "") + extension;
    std::filesystem::path path = std::filesystem::path(folder) / name;
    std::error_code ignored;
    // With an error code, exists gives false when the path cannot be examined, so the loop still
    // ends and the trouble shows up when the file is written.
    if (!std::filesystem::exists(path, ignored)) return path;
  }
}

}  // namespace

LiveView::LiveView(LiveViewSettings settings) : m_settings(std::move(settings)) {
  // S_FALSE, for a thread already initialized, also counts as success and must be balanced by
  // CoUninitialize; a failure must not be.
  m_apartment = SUCCEEDED(CoInitialize(nullptr));
}

// The order matters: Shutdown releases the control and the sink, then the array goes, and COM is
// left last, when no interface is held here any more.
LiveView::~LiveView() {
  Shutdown();
  SafeArrayDestroy(m_block);
  if (m_apartment) CoUninitialize();
}

// The steps run as a chain on hr, so the first failure skips the rest and ends in one message. The
// container is made taller than the control by the strip's height, and the control is then resized
// to its own part. A failure leaves what was built so far to Shutdown.
bool LiveView::Create(const std::function<bool(ISpectrel2*, std::string*)>& configure, std::string* error) {
  m_controlWidth = m_settings.width;
  m_controlHeight = m_settings.height;
  m_container = std::make_unique<SpectrelContainer>(m_controlWidth, m_controlHeight + StatusStripHeight);
  HRESULT hr = m_container->ParentWindow() ? S_OK : E_FAIL;
  ComPtr<IClassFactory> factory;
  ControlOrigin origin;
  // Returns at once because this call is given error to fill; going on to the common failure
  // branch would overwrite its message.
  if (SUCCEEDED(hr) && !GetControlClassObject(factory.GetAddressOf(), &origin, error)) return false;
  if (SUCCEEDED(hr)) hr = m_container->Create(factory.Get());
  if (SUCCEEDED(hr)) hr = m_container->Control()->QueryInterface(IID_ISpectrel2, OutVoid(m_control));
  if (SUCCEEDED(hr)) hr = m_container->Embed();
  if (SUCCEEDED(hr)) hr = m_container->Resize(m_controlWidth, m_controlHeight);
  if (FAILED(hr)) {
    *error = "the control cannot be created (" + Hex(hr) + ")";
    return false;
  }
  if (!configure(m_control.Get(), error)) return false;

  // The container's own window becomes the viewer's: its procedure is taken over, and what it
  // does not handle goes on to the container's.
  m_window = m_container->ParentWindow();
  // The pointer is stored before the procedure is swapped, so that Procedure finds the view from
  // its first message on.
  SetWindowLongPtr(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  m_previousProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtr(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LiveView::Procedure)));
  SetWindowText(m_window, m_settings.title.c_str());

  hr = Spectrel2EventSink::Create(&m_events);
  if (SUCCEEDED(hr)) {
    // Each event goes out as its own line at once, so that a reader at the other end of a pipe
    // sees it as it happens.
    auto print = [this](const char* format, auto... values) {
      // Tested inside print, so the pointer reading in the strip follows the mouse whether or not
      // events are printed.
      if (!m_settings.printEvents) return;
      std::printf(format, values...);
      std::fflush(stdout);
    };
    m_events->onMouseMove = [this, print](LONG x, LONG y, LONG xValue, LONG yValue) {
      ShowPointer(xValue, yValue);
      print("MouseMove X=%d Y=%d XValue=%d YValue=%d\n", x, y, xValue, yValue);
    };
    m_events->onMouseDown = [this, print](LONG x, LONG y, LONG xValue, LONG yValue) {
      ShowPointer(xValue, yValue);
      print("MouseDown X=%d Y=%d XValue=%d YValue=%d\n", x, y, xValue, yValue);
    };
    m_events->onMouseUp = [print](LONG x, LONG y, LONG xValue, LONG yValue) {
      print("MouseUp X=%d Y=%d XValue=%d YValue=%d\n", x, y, xValue, yValue);
    };
    m_events->onMouseClick = [print](LONG x, LONG y) { print("MouseClick X=%d Y=%d\n", x, y); };
    m_events->onMouseDblClick = [print] { print("MouseDblClick\n"); };
    // The cookie identifies this connection; Shutdown hands it back to Disconnect.
    hr = m_events->Connect(m_control.Get(), &m_cookie);
  }
  if (FAILED(hr)) {
    *error = "the control's events cannot be connected (" + Hex(hr) + ")";
    return false;
  }
  return true;
}

// Finds the view through the window's user data. Shutdown clears that before the container is
// destroyed, so messages sent while the window goes down get default handling and do not reach a
// view being taken apart.
LRESULT LiveView::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* view = reinterpret_cast<LiveView*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  if (view == nullptr) return DefWindowProc(hwnd, message, wParam, lParam);
  return view->Handle(message, wParam, lParam);
}

// A case that returns has dealt with the message; one that breaks, such as WM_SIZE, also passes it
// on to the container's procedure.
LRESULT LiveView::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      // The least window holds the control at its least size above the strip.
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      info->ptMinTrackSize = POINT{Spectrel2MinimumWidth, Spectrel2MinimumHeight + StatusStripHeight};
      return 0;
    }
    case WM_SIZE:
      Layout(LOWORD(lParam), HIWORD(lParam));
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(m_window, &ps);
      RECT client{};
      GetClientRect(m_window, &client);
      if (dc) DrawStatusStrip(dc, client.right, m_controlHeight, m_pointer, SettingsLine());
      EndPaint(m_window, &ps);
      return 0;
    }
    case WM_VIEW_BLOCKS:
      SendBlocks();
      return 0;
    case WM_VIEW_ENDED: {
      // Blocks still in the mailbox are delivered before the quit message is posted; otherwise the
      // end of the input would be lost to the display.
      SendBlocks();
      std::string error;
      {
        // NotifyEnded writes this string on the feeder's thread, so it is copied under the lock.
        // m_failure is used only on the window's thread and needs none; left empty, it makes Run
        // report success.
        std::lock_guard lock(m_endMutex);
        error = m_endError;
      }
      m_failure = error;
      PostQuitMessage(0);
      return 0;
    }
    case WM_CLOSE:
      // The control is deactivated before its window goes: the loop ends, then Run takes the
      // window down in order.
      PostQuitMessage(0);
      // Returning here keeps the message from the default handling, which would destroy the window
      // straight away.
      return 0;
    default:
      break;
  }
  return CallWindowProc(m_previousProcedure, m_window, message, wParam, lParam);
}

// Gives the control the client area less the strip, but not less than its minimum: a client of 0
// by 0, as when minimized, yields the minimum width and height.
void LiveView::Layout(int clientWidth, int clientHeight) {
  // Size messages can also arrive once Shutdown has let the control go, while the window still
  // exists.
  if (!m_container || !m_control) return;
  const int width = std::max(clientWidth, Spectrel2MinimumWidth);
  const int height = std::max(clientHeight - StatusStripHeight, Spectrel2MinimumHeight);
  if (width == m_controlWidth && height == m_controlHeight) return;
  m_container->Resize(width, height);
  // The size is read back from the container, not taken from the request, since painting and
  // snapshots rely on what the control really occupies.
  const RECT& position = m_container->Position();
  m_controlWidth = position.right - position.left;
  m_controlHeight = position.bottom - position.top;
  InvalidateRect(m_window, nullptr, FALSE);
}

// Joins the notes as last action, pause state, feeder output, three spaces apart, leaving out what
// is absent: "grid on   paused   " and then the output. Without a control the three settings stay
// 0.
std::string LiveView::SettingsLine() {
  LONG mode = 0, window = 0, size = 0;
  if (m_control) {
    m_control->get_VisType(reinterpret_cast<VisTypeConstants*>(&mode));
    m_control->get_WindowFFTType(reinterpret_cast<FFTWindowEnum*>(&window));
    m_control->get_WindowArraySize(&size);
  }
  std::string notes;
  if (m_feeder && m_feeder->Paused()) notes = "paused";
  if (m_feeder) notes += (notes.empty() ? "" : "   ") + m_feeder->Output();
  if (!m_note.empty()) notes = m_note + (notes.empty() ? "" : "   ") + notes;
  return SettingsText(mode, window, size, notes);
}

void LiveView::RedrawStrip() {
  if (!m_window) return;
  RECT client{};
  GetClientRect(m_window, &client);
  RECT strip{0, m_controlHeight, client.right, m_controlHeight + StatusStripHeight};
  InvalidateRect(m_window, &strip, FALSE);
}

// Only posts, so the feeder's thread does not wait for the window's thread or touch the control.
bool LiveView::NotifyBlocks() { return m_window && PostMessage(m_window, WM_VIEW_BLOCKS, 0, 0); }

// The error is stored before the message is posted, so the handler is sure to find it.
void LiveView::NotifyEnded(const std::string& error) {
  {
    std::lock_guard lock(m_endMutex);
    m_endError = error;
  }
  PostMessage(m_window, WM_VIEW_ENDED, 0, 0);
}

void LiveView::ShowPointer(LONG xValue, LONG yValue) {
  LONG mode = 0;
  m_control->get_VisType(reinterpret_cast<VisTypeConstants*>(&mode));
  m_pointer = PointerText(mode, xValue, yValue);
  RedrawStrip();
}

// An empty note is useful too: it clears the last one and repaints the strip, which is how changed
// settings and the pause state get shown.
void LiveView::ShowNote(const std::string& note) {
  m_note = note;
  RedrawStrip();
}

// Sees key-down messages. True makes Run skip TranslateMessage, so the key produces no character
// message afterwards.
bool LiveView::HandleKey(WPARAM key) {
  if (key == VK_ESCAPE) {
    PostQuitMessage(0);
    return true;
  }
  return false;
}

bool LiveView::HandleCharacter(WPARAM character) {
  ISpectrel2* control = m_control.Get();
  if (character >= '1' && character < '1' + ModeCount) {
    control->put_VisType(static_cast<VisTypeConstants>(VisTypeConstantsNames[character - '1'].value));
    ShowNote("");
    return true;
  }
  switch (character) {
    case 'w':
    case 'W': {
      LONG window = 0;
      control->get_WindowFFTType(reinterpret_cast<FFTWindowEnum*>(&window));
      window = (window + (character == 'w' ? 1 : WindowCount - 1)) % WindowCount;
      control->put_WindowFFTType(static_cast<FFTWindowEnum>(window));
      ShowNote("");
      return true;
    }
    case '+':
    case '=':
    case '-': {
      LONG size = 0;
      control->get_WindowArraySize(&size);
      int index = 0;
      while (index < LargestSizeIndex && AnalysisSizes[index] < size) ++index;
      index = character == '-' ? std::max(0, index - 1) : std::min(LargestSizeIndex, index + 1);
      if (FAILED(control->put_WindowArraySize(AnalysisSizes[index]))) {
        ShowNote("out of memory for that size");
        return true;
      }
      if (m_settings.blocksFollowSize && m_feeder) m_feeder->SetBlockFrames(AnalysisSizes[index]);
      ShowNote("");
      return true;
    }
    case 'g':
      ShowNote(Toggle(control, &ISpectrel2::get_GridVisible, &ISpectrel2::put_GridVisible) ? "grid on" : "grid off");
      return true;
    case 'x':
      ShowNote(Toggle(control, &ISpectrel2::get_ScaleXVisible, &ISpectrel2::put_ScaleXVisible) ? "x scale on"
                                                                                                  : "x scale off");
      return true;
    case 'y':
      ShowNote(Toggle(control, &ISpectrel2::get_ScaleYVisible, &ISpectrel2::put_ScaleYVisible) ? "y scale on"
                                                                                                  : "y scale off");
      return true;
    case 'b': {
      LONG border = 0;
      control->get_BorderStyle(reinterpret_cast<BorderTypeConstants*>(&border));
      control->put_BorderStyle(static_cast<BorderTypeConstants>((border + 1) % BorderCount));
      ShowNote("");
      return true;
    }
    case ' ':
      if (m_feeder) m_feeder->Pause(!m_feeder->Paused());
      ShowNote("");
      return true;
    case 'p':
      Snapshot();
      return true;
    case 's':
      SaveProperties();
      return true;
    case 'q':
    case 'Q':
      PostQuitMessage(0);
      return true;
    default:
      return false;
  }
}

// Draws the control alone, without the strip, at its present size. The bitmap belongs to this
// method and must be deleted on every way out.
void LiveView::Snapshot() {
  HRESULT hr = S_OK;
  HBITMAP picture = m_container->DrawViewToBitmap(m_controlWidth, m_controlHeight,
                                                  RECT{0, 0, m_controlWidth, m_controlHeight}, &hr);
  if (!picture || FAILED(hr)) {
    if (picture) DeleteObject(picture);
    ShowNote("the view cannot be drawn");
    return;
  }
  const std::filesystem::path path = NewFilePath(m_settings.snapshotFolder, ".png");
  std::string error;
  const bool saved = SavePng(picture, path.string(), &error);
  DeleteObject(picture);
  if (!saved) {
    std::fprintf(stderr, "spectrel view: %s\n", error.c_str());
    ShowNote("snapshot failed");
    return;
  }
  std::printf("snapshot %s\n", path.c_str());
  std::fflush(stdout);
  ShowNote("saved " + path.filename().string());
}

void LiveView::SaveProperties() {
  // Saved as a container keeps the control with its document, written whole or not at all.
  const std::string path =
      m_settings.saveTo.empty() ? NewFilePath(m_settings.snapshotFolder, ".cfb").string() : m_settings.saveTo;
  std::vector<BYTE> bytes;
  std::string error;
  std::unique_ptr<OutputFile> out;
  // Each step runs only if the one before succeeded, and the first to fail leaves its message in
  // error. The file is opened only after the control has delivered its bytes, and takes its final
  // name only in Commit; without that, out removes its temporary file when it goes.
  const bool saved = SaveControl(m_control.Get(), true, &bytes, &error) && (out = OutputFile::Open(path, &error)) &&
                     out->Write(bytes.data(), bytes.size(), &error) && out->Commit(&error);
  if (!saved) {
    std::fprintf(stderr, "spectrel view: %s\n", error.c_str());
    ShowNote("saving failed");
    return;
  }
  std::printf("saved %s\n", path.c_str());
  std::fflush(stdout);
  ShowNote("saved " + std::filesystem::path(path).filename().string());
}

// Empties the feeder's mailbox on the window's thread, copying the blocks in turn into one array
// that is kept between calls.
void LiveView::SendBlocks() {
  // A block message still queued at shutdown arrives while deactivation waits for the refresh
  // thread, after the control is let go: it has nowhere to go then.
  if (!m_feeder || !m_control) return;
  for (FeedBlock& block : m_feeder->TakeBlocks()) {
    const long long values = static_cast<long long>(block.samples.size());
    // The array is rebuilt only when the block length changes, for example after a new analysis
    // size. If it cannot be allocated the block is dropped, and the next one tries again.
    if (!m_block || m_blockValues != values) {
      SafeArrayDestroy(m_block);
      m_block = SafeArrayCreateVector(VT_I2, 0, static_cast<ULONG>(values));
      m_blockValues = m_block ? values : -1;
    }
    if (!m_block) continue;
    // VT_I2 elements are 16 bits wide like the samples, so 1024 values are copied as 2048 bytes.
    std::memcpy(m_block->pvData, block.samples.data(), static_cast<std::size_t>(values) * sizeof(std::int16_t));
    m_control->SendArray(&m_block);
  }
}

bool LiveView::Run(ViewFeeder& feeder, std::string* error) {
  // Set before activation because Shutdown stops the feeder through this pointer; if activation
  // fails, Stop is therefore called without a Start.
  m_feeder = &feeder;
  HRESULT hr = m_container->Activate({0, 0, m_controlWidth, m_controlHeight});
  if (FAILED(hr)) {
    *error = "the control cannot be activated (" + Hex(hr) + ")";
    Shutdown();
    return false;
  }
  // Blocks as long as the analysis, as set up (a saved control may have brought its own size).
  if (m_settings.blocksFollowSize) {
    LONG size = 0;
    if (SUCCEEDED(m_control->get_WindowArraySize(&size)) && size > 0) feeder.SetBlockFrames(size);
  }
  m_container->ShowParentWindow();
  // Started last, when the block length is set and the control is active and ready to take blocks.
  feeder.Start();

  MSG msg{};
  for (;;) {
    const BOOL got = GetMessage(&msg, nullptr, 0, 0);
    // 0 is the quit message, posted by the quit keys, by closing the window or by the end of the
    // input; -1 is an error. Both end the loop.
    if (got <= 0) break;
    // The viewer's keys work wherever the focus is inside its window, as a host's accelerators do.
    const bool ours = msg.hwnd == m_window || (msg.hwnd && GetParent(msg.hwnd) == m_window);
    if (ours && msg.message == WM_KEYDOWN && HandleKey(msg.wParam)) continue;
    TranslateMessage(&msg);
    // TranslateMessage posts the character to the queue, so it turns up here in a later round, not
    // in that of its key-down message.
    if (ours && msg.message == WM_CHAR && HandleCharacter(msg.wParam)) continue;
    DispatchMessage(&msg);
  }
  Shutdown();
  if (!m_failure.empty()) {
    *error = m_failure;
    return false;
  }
  return true;
}

void LiveView::Shutdown() {
  // Run and the destructor both come here; the flag makes the second call do nothing.
  if (m_shutDown) return;
  m_shutDown = true;
  // Sound first, played out and closed; then the control, whose deactivation stops the refresh
  // thread; then the window.
  if (m_feeder) m_feeder->Stop();
  if (m_events && m_control) m_events->Disconnect(m_control.Get(), m_cookie);
  m_events = nullptr;
  // Cleared before Close, since messages may still be handled while the control is deactivated:
  // SendBlocks and Layout test this pointer and return.
  m_control = nullptr;
  if (m_container) {
    m_container->Close();
    SetWindowLongPtr(m_window, GWLP_USERDATA, 0);
    m_container.reset();
  }
  std::fflush(stdout);
}
