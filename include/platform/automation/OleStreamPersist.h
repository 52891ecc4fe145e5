// Saving an object into a stream and loading it back: the class identifier, then the object's
// own data through its stream persistence. It sits above the persistence interfaces, with the
// standard font object, because loading creates the platform's own classes directly.
#pragma once

#include "platform/ole/Persist.h"

// Writes the object's class identifier, then its data (clearing its dirty state). A null object
// is written as the null class identifier alone.
HRESULT OleSaveToStream(IPersistStream* object, IStream* stream);

// Reads a class identifier, creates an object of that class, loads its data and returns its riid
// interface. The null class identifier gives a null object and S_OK. Classes the platform
// itself provides (the standard font object) are created directly; any other class is
// REGDB_E_CLASSNOTREG. A short stream is STG_E_READFAULT.
HRESULT OleLoadFromStream(IStream* stream, REFIID riid, void** ppv);
