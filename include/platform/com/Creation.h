// Creation through the registry: program identifiers and class identifiers both ways, and the
// in-process servers the registry names, loaded on demand and unloaded when they allow it.
//
// CoGetClassObject and CoCreateInstance (declared with the apartments) look, in this order, at
// the class objects the process registered itself, at a resolver a test installed, and at the
// registry: HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 names the module (its default value)
// and its ThreadingModel. The module is loaded once per process and asked for its class object
// through its DllGetClassObject; class objects are kept per class and apartment until the
// module is unloaded. Everything here may be called from any thread.
//
// Threading models, for the calling apartment (only single-threaded apartments exist here):
// "Apartment", "Both", "Free" and "Neutral" classes are created in the caller's own apartment; a
// class with no model (or "Single", or one this platform does not know) lives in one apartment
// for the whole process, the first one that asked for it, and callers in other apartments get
// proxies to its class object and its objects (which need proxies for the interfaces asked for,
// else E_NOINTERFACE). A thread that is no apartment gets CO_E_NOTINITIALIZED.
#pragma once

#include <string>

#include "platform/com/Apartment.h"  // CoGetClassObject, CoCreateInstance, CoInitialize
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

constexpr HRESULT REGDB_E_READREGDB = MakeHResult(0x80040150u);
constexpr HRESULT REGDB_E_WRITEREGDB = MakeHResult(0x80040151u);
constexpr HRESULT CO_E_CLASSSTRING = CO_E_CLSSTRING;
constexpr HRESULT CO_E_DLLNOTFOUND = MakeHResult(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = MakeHResult(0x800401F9u);

// HKEY_CLASSES_ROOT\<progId>: the current version named by its CurVer key when that version
// has a class identifier (followed up to a few versions deep, never round a loop), else its own
// CLSID key. CO_E_CLASSSTRING for an unknown name or an unreadable identifier;
// REGDB_E_READREGDB when the registry's store cannot be read.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// The class's ProgID entry, allocated with CoTaskMemAlloc. REGDB_E_CLASSNOTREG when the class
// has none.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);

// Unloads every loaded server module whose DllCanUnloadNow answers S_OK and that no call is
// using, after releasing the class objects kept for it. A module unloaded this way is loaded
// again by the next creation that needs it.
void CoFreeUnusedLibraries();

// Why the calling thread's last creation through the registry failed, in words (the registry
// key, the module's path, the loader's message); empty after a success.
std::string CreationErrorText();
