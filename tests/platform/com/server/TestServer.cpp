// The test server module: exports DllGetClassObject and DllCanUnloadNow only.
#include "TestServer.h"

#include "platform/com/ComObject.h"
#include "platform/user/User.h"

namespace {

// One class serves both identifiers, so what a test sees differ between them comes from how each
// was registered, not from the object.
class CTestServerObject : public ComObjectRoot, public ITestServerObject {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(CTestServerObject)
  ONDREL_INTERFACE_ENTRY(ITestServerObject)
  ONDREL_END_INTERFACE_TABLE()

  STDMETHOD(ThreadOf)(DWORD* id) override {
    *id = m_thread;
    return S_OK;
  }
  STDMETHOD(ObjectsAlive)(LONG* count) override {
    *count = CurrentComModule().ObjectCount();
    return S_OK;
  }

 protected:
  ~CTestServerObject() = default;

 private:
  // Set while the object is constructed, so ThreadOf reports the creating thread even when another
  // thread makes the call.
  DWORD m_thread = GetCurrentThreadId();
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  // Must come before the clearing below, which writes through ppv; after that, an unknown class
  // leaves the caller a null pointer.
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualCLSID(clsid, CLSID_TestServerA) && !IsEqualCLSID(clsid, CLSID_TestServerB))
    return CLASS_E_CLASSNOTAVAILABLE;
  return GetClassFactory<CTestServerObject>(riid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return CurrentComModule().CanUnloadNow(); }
