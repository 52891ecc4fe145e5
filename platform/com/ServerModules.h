// The in-process servers the registry names: the step of CoGetClassObject after the process's
// own class table and the resolver hook.
#pragma once

#include <string>

#include "platform/com/Apartment.h"

// The class object of clsid from the module its InprocServer32 entry names, loaded when needed.
HRESULT GetRegisteredClassObject(REFCLSID clsid, DWORD context, REFIID riid, void** ppv);
// The same class object's CreateInstance, with the module kept loaded until it returns.
HRESULT CreateRegisteredInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv);

// The thread's creation error text (see CreationErrorText).
void SetCreationError(std::string text);
