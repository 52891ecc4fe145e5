#include "tools/spectrel/ControlHost.h"

#include <cstring>

#include "platform/automation/SafeArray.h"
#include "platform/automation/Variant.h"
#include "platform/com/Apartment.h"
#include "tools/container/Container.h"
#include "tools/container/ControlLevels.h"
#include "tools/spectrel/AutomationText.h"
#include "tools/spectrel/ControlSource.h"
#include "tools/spectrel/EventRecorder.h"

namespace {

constexpr VARTYPE VtI2 = 2;  // 16-bit integers, the sample type

}  // namespace

ControlHost::ControlHost(int dpi) {
  // A success here, S_FALSE included, must be balanced by one CoUninitialize; a failure must not
  // be, so the outcome is kept for the destructor.
  m_apartment = SUCCEEDED(CoInitialize(nullptr));
  GdiSetScreenResolution(dpi, dpi);
}

ControlHost::~ControlHost() {
  SafeArrayDestroy(m_block);
  m_levels = nullptr;
  m_control = nullptr;
  m_container.reset();
  if (m_apartment) CoUninitialize();
}

int ControlHost::MinimumWidth() { return Spectrel2MinimumWidth; }
int ControlHost::MinimumHeight() { return Spectrel2MinimumHeight; }

bool ControlHost::Create(int width, int height, std::string* error) {
  m_container = std::make_unique<SpectrelContainer>(width, height);
  ComPtr<IClassFactory> factory;
  ControlOrigin origin;
  if (!GetControlClassObject(factory.GetAddressOf(), &origin, error)) return false;
  HRESULT hr = m_container->Create(factory.Get());
  if (SUCCEEDED(hr)) hr = m_container->Control()->QueryInterface(IID_ISpectrel2, OutVoid(m_control));
  if (SUCCEEDED(hr)) hr = m_container->Embed();
  if (SUCCEEDED(hr)) hr = m_container->Resize(width, height);
  if (FAILED(hr)) {
    *error = "the control cannot be created (" + HexStatus(hr) + ")";
    return false;
  }
  // A control without the levels interface (one of another making) still renders.
  m_container->Control()->QueryInterface(IID_ISpectrel2Levels, OutVoid(m_levels));
  m_module = origin.module;
  m_width = m_container->Position().right - m_container->Position().left;
  m_height = m_container->Position().bottom - m_container->Position().top;
  return true;
}

bool ControlHost::Resize(int width, int height, std::string* error) {
  HRESULT hr = m_container->Resize(width, height);
  if (SUCCEEDED(hr)) hr = m_container->Place(m_container->Position());
  if (FAILED(hr)) {
    *error = "the control cannot take " + std::to_string(width) + "x" + std::to_string(height) + " pixels (" +
             HexStatus(hr) + ")";
    return false;
  }
  m_width = m_container->Position().right - m_container->Position().left;
  m_height = m_container->Position().bottom - m_container->Position().top;
  return true;
}

bool ControlHost::Place(int width, int height, std::string* error) {
  const HRESULT hr = m_container->Place({0, 0, width, height});
  if (FAILED(hr)) {
    *error = "the control cannot be placed at " + std::to_string(width) + "x" + std::to_string(height) + " pixels (" +
             HexStatus(hr) + ")";
    return false;
  }
  m_width = width;
  m_height = height;
  return true;
}

void ControlHost::SetFormat(int rate, int channels) {
  m_control->SetFormatArray(static_cast<FrequencyConstants>(rate), static_cast<ChannelsConstants>(channels));
}

bool ControlHost::ActivateOnce(std::string* error) {
  HRESULT hr = m_container->Activate({0, 0, m_width, m_height});
  // Messages queued by activation are dispatched before deactivation starts, and those of
  // deactivation before returning.
  m_container->PumpMessages();
  HRESULT off = m_container->Deactivate();
  m_container->PumpMessages();
  // Deactivation runs even after a failed activation; when both fail, the activation's status is
  // the one reported.
  if (FAILED(hr) || FAILED(off)) {
    *error = "the control cannot be activated (" + HexStatus(FAILED(hr) ? hr : off) + ")";
    return false;
  }
  return true;
}

bool ControlHost::ProbePointer(int x, int y, std::vector<std::string>* events, std::string* error) {
  ComPtr<EventRecorder> recorder;
  HRESULT hr = EventRecorder::Create(m_control.Get(), &recorder);
  if (FAILED(hr)) {
    *error = "out of memory";
    return false;
  }
  // The sink is connected before activation, so events fired while activating or deactivating are
  // recorded as well. Both early returns come before activation and leave nothing to undo.
  hr = recorder->Connect(m_control.Get());
  if (FAILED(hr)) {
    *error = "--probe: the control's events cannot be connected (" + HexStatus(hr) + ")";
    return false;
  }
  hr = m_container->Activate({0, 0, m_width, m_height});
  HWND window = m_container->ControlWindow();
  if (SUCCEEDED(hr) && window) {
    m_container->PumpMessages();
    // The three actions carry rising times, and the queue is emptied after each so that the
    // control has handled one before the next arrives.
    const DWORD t = GetTickCount();
    UserInjectPointer(window, PointerAction::LeftDown, x, y, t);
    m_container->PumpMessages();
    UserInjectPointer(window, PointerAction::Move, x, y, t + 1);
    m_container->PumpMessages();
    UserInjectPointer(window, PointerAction::LeftUp, x, y, t + 2);
    m_container->PumpMessages();
  }
  m_container->Deactivate();
  m_container->PumpMessages();
  recorder->Disconnect();
  // Cleanup has already run on this path too. A successful activation without a window counts as a
  // failure and is reported as E_FAIL; events is left untouched.
  if (FAILED(hr) || !window) {
    *error = "--probe: the control cannot be activated (" + HexStatus(FAILED(hr) ? hr : E_FAIL) + ")";
    return false;
  }
  *events = recorder->Lines();
  return true;
}

void ControlHost::SendBlock(const std::int16_t* samples, long long frames, int channels) {
  const long long values = frames * channels;
  // The array is kept between calls and replaced only when the number of values changes. 1024
  // stereo frames make 2048 values, or 4096 bytes to copy; a shorter last block gets a new array.
  if (!m_block || m_blockValues != values) {
    SafeArrayDestroy(m_block);
    m_block = SafeArrayCreateVector(VtI2, 0, static_cast<ULONG>(values));
    m_blockValues = values;
  }
  if (m_block && values > 0) std::memcpy(m_block->pvData, samples, static_cast<std::size_t>(values) * sizeof(std::int16_t));
  m_control->SendArray(&m_block);
}

void ControlHost::Tick() { m_control->_OnTimer(); }

HBITMAP ControlHost::Draw(std::string* error) {
  HRESULT hr = S_OK;
  HBITMAP bitmap = m_container->DrawViewToBitmap(m_width, m_height, {0, 0, m_width, m_height}, &hr);
  // A bitmap that comes with a failure status is deleted here, so the caller owns something only
  // when the result is not null. No bitmap with a success status is reported as out of memory.
  if (!bitmap || FAILED(hr)) {
    if (bitmap) DeleteObject(bitmap);
    *error = "the view cannot be drawn (" + HexStatus(FAILED(hr) ? hr : E_OUTOFMEMORY) + ")";
    return nullptr;
  }
  return bitmap;
}

bool ControlHost::ReadLevels(ControlLevels* levels, std::string* error) const {
  const HRESULT hr = m_levels ? ReadControlLevels(m_levels.Get(), levels) : E_NOINTERFACE;
  if (FAILED(hr)) {
    *error = "the control's levels cannot be read (" + HexStatus(hr) + ")";
    return false;
  }
  return true;
}
