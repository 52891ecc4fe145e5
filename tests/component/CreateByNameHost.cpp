// A host that knows the control by its name alone: it asks the platform for the class of
// "OndrelSpectrel2.Spectrel2", embeds and shows what it gets, and says where the platform found
// the module and what the control drew.
//
// Usage: create_by_name_host [NAME]    prints "<module path> <red>,<green>,<blue>" on success
#include <cstdio>

#include "OndrelSpectrel2.h"
#include "platform/automation/Bstr.h"
#include "platform/com/Creation.h"
#include "platform/com/Modules.h"
#include "platform/gdi/Gdi.h"
#include "tools/container/Container.h"

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "OndrelSpectrel2.Spectrel2";
  if (FAILED(CoInitialize(nullptr))) return 3;
  int result = 0;
  {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(Utf8ToUtf16(name).c_str(), &clsid);
    ComPtr<IClassFactory> factory;
    if (SUCCEEDED(hr)) hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, OutVoid(factory));
    if (FAILED(hr)) {
      std::fprintf(stderr, "no class for %s: 0x%08X %s\n", name, static_cast<unsigned>(hr), CreationErrorText().c_str());
      CoUninitialize();
      return 1;
    }
    SpectrelContainer container(200, 100);
    ComPtr<ISpectrel2> control;
    if (SUCCEEDED(hr)) hr = container.Create(factory.Get());
    if (SUCCEEDED(hr)) hr = container.Embed();
    if (SUCCEEDED(hr)) hr = container.Activate({0, 0, 200, 100});
    if (SUCCEEDED(hr)) hr = container.Control()->QueryInterface(IID_ISpectrel2, OutVoid(control));
    if (SUCCEEDED(hr)) hr = control->put_BackColor(0x0000FF);
    HBITMAP picture = SUCCEEDED(hr) ? container.DrawViewToBitmap(200, 100, {0, 0, 200, 100}, &hr) : nullptr;
    if (picture && SUCCEEDED(hr)) {
      HDC dc = CreateCompatibleDC(nullptr);
      HGDIOBJ old = SelectObject(dc, picture);
      const COLORREF inside = GetPixel(dc, 100, 30);  // the plot's background, above the scales
      SelectObject(dc, old);
      DeleteDC(dc);
      // The control's code lives in the module the platform loaded: its table of members says where.
      const std::string module = ModuleFileName(ModuleHandleFromAddress(*reinterpret_cast<void**>(control.Get())));
      std::printf("%s %d,%d,%d\n", module.c_str(), GetRValue(inside), GetGValue(inside), GetBValue(inside));
    } else {
      std::fprintf(stderr, "the control did not show: 0x%08X\n", static_cast<unsigned>(hr));
      result = 2;
    }
    if (picture) DeleteObject(picture);
    control.Reset();
    container.Close();
  }
  CoFreeUnusedLibraries();
  CoUninitialize();
  return result;
}
