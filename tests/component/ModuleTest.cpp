// The in-process server module as a container meets it: loaded by path, its class object taken
// from its entry point, the control created, activated, drawn, resized, deactivated and released
// through the standard interfaces alone, and the module free to unload afterwards.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include "OndrelSpectrel2.h"
#include "platform/ole/Himetric.h"
#include "tools/container/Container.h"

namespace {

using CanUnloadNowProc = HRESULT (*)();

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GdiSetScreenResolution(96, 96);
    module = dlopen(SPECTREL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    getClassObject = reinterpret_cast<GetClassObjectProc>(dlsym(module, "DllGetClassObject"));
    canUnloadNow = reinterpret_cast<CanUnloadNowProc>(dlsym(module, "DllCanUnloadNow"));
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnloadNow, nullptr);
  }
  void TearDown() override {
    if (module) dlclose(module);
  }

  void* module = nullptr;
  GetClassObjectProc getClassObject = nullptr;
  CanUnloadNowProc canUnloadNow = nullptr;
};

TEST_F(ModuleTest, ExportsOnlyItsEntryPoints) {
  for (const char* name : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
    EXPECT_NE(dlsym(module, name), nullptr) << name;
  // The control's own functions, which the module does contain, stay inside it.
  EXPECT_EQ(dlsym(module, "_Z23Spectrel2ModuleInstancev"), nullptr);
  EXPECT_EQ(dlsym(module, "_Z22ControlWindowClassNameB5cxx11RK20ControlClassSettings"), nullptr);
}

// Thread-local storage of a module that is unloaded again outlives it in every thread that touched
// it (and the leak checker then reads freed memory at exit), so the unloadable module has none.
TEST_F(ModuleTest, HoldsNoThreadLocalStorage) {
  struct Search {
    const char* path;
    bool found = false;
    ElfW(Word) tlsBytes = 0;
  } search{SPECTREL_MODULE_PATH};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "OndrelSpectrel2") == nullptr) return 0;
        s->found = true;
        for (int i = 0; i < info->dlpi_phnum; ++i)
          if (info->dlpi_phdr[i].p_type == PT_TLS) s->tlsBytes += info->dlpi_phdr[i].p_memsz;
        return 1;
      },
      &search);
  ASSERT_TRUE(search.found);
  EXPECT_EQ(search.tlsBytes, 0u);
}

TEST_F(ModuleTest, ClassObjectOnlyForTheControlsClass) {
  void* factory = reinterpret_cast<void*>(1);
  EXPECT_EQ(getClassObject(IID_IClassFactory, IID_IClassFactory, &factory), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(factory, nullptr);
  EXPECT_EQ(getClassObject(CLSID_Spectrel2, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(ModuleTest, ContainerRunsWholeLifecycleAndModuleMayUnloadAfter) {
  EXPECT_EQ(canUnloadNow(), S_OK);
  {
    SpectrelContainer container(640, 480);
    container.ShowParentWindow();
    ASSERT_EQ(container.Create(getClassObject, CLSID_Spectrel2), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    ASSERT_EQ(container.Embed(), S_OK);
    ASSERT_EQ(container.Activate({5, 5, 305, 205}), S_OK);
    ASSERT_EQ(container.Resize(300, 200), S_OK);
    HWND window = container.ControlWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetParent(window), container.ParentWindow());
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 200);

    // Shrinking below the minimum keeps 80 × 50.
    ASSERT_EQ(container.Resize(40, 20), S_OK);
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 80);
    EXPECT_EQ(client.bottom, 50);

    ComPtr<ISpectrel2> spectrel;
    ASSERT_EQ(container.Control()->QueryInterface(IID_ISpectrel2, OutVoid(spectrel)), S_OK);
    ASSERT_EQ(spectrel->put_BackColor(0x0000FF), S_OK);
    GdiPixels pixels{};
    ASSERT_TRUE(GdiGetPixels(UserGetWindowBitmap(window), &pixels));
    EXPECT_EQ(pixels.width, 80);

    HBITMAP view = container.DrawViewToBitmap(320, 240, {20, 40, 320, 240});
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(GdiGetPixels(view, &pixels));
    EXPECT_EQ(pixels.bits[0], 0u);                        // outside the bounds: untouched
    EXPECT_EQ(pixels.bits[41 * pixels.stride + 21], 0xFF0000u);  // inside: the red background
    DeleteObject(view);

    ASSERT_EQ(container.Deactivate(), S_OK);
    EXPECT_FALSE(IsWindow(window));
    spectrel = nullptr;
    ASSERT_EQ(container.Close(), S_OK);
  }
  EXPECT_EQ(canUnloadNow(), S_OK);
}

}  // namespace
