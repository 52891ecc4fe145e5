// Object persistence: class identity, and saving and loading through a stream or a storage.
#pragma once

#include "platform/com/Stream.h"
#include "platform/ole/OleTypes.h"

// Declares how a container identifies an object by GetClassID, then has it save its state to a
// stream or storage and load it again. The three persistence interfaces derive separately from
// IPersist, so moving between them takes QueryInterface, not a cast. Method order fixes the vtable
// slots and must not change.
inline constexpr IID IID_IPersist = MakeOleGuid(0x0000010C);
inline constexpr IID IID_IPersistStream = MakeOleGuid(0x00000109);
inline constexpr IID IID_IPersistStorage = MakeOleGuid(0x0000010A);
inline constexpr IID IID_IPersistStreamInit = {
    0x7FD52380, 0x4E07, 0x101B, {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};

struct IPersist : IUnknown {
  STDMETHOD(GetClassID)(CLSID* clsid) PURE;
};

struct IPersistStream : IPersist {
  STDMETHOD(IsDirty)() PURE;
  STDMETHOD(Load)(IStream* stream) PURE;
  STDMETHOD(Save)(IStream* stream, BOOL clearDirty) PURE;
  STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) PURE;
};

// Repeats IPersistStream's methods without deriving from it. A fresh object gets InitNew or Load,
// not both.
struct IPersistStreamInit : IPersist {
  STDMETHOD(IsDirty)() PURE;
  STDMETHOD(Load)(IStream* stream) PURE;
  STDMETHOD(Save)(IStream* stream, BOOL clearDirty) PURE;
  STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) PURE;
  STDMETHOD(InitNew)() PURE;
};

struct IPersistStorage : IPersist {
  STDMETHOD(IsDirty)() PURE;
  STDMETHOD(InitNew)(IStorage* storage) PURE;
  STDMETHOD(Load)(IStorage* storage) PURE;
  STDMETHOD(Save)(IStorage* storage, BOOL sameAsLoad) PURE;
  // Ends the no-write period that Save or HandsOffStorage began; a non-null storage replaces the
  // one held.
  STDMETHOD(SaveCompleted)(IStorage* storage) PURE;
  STDMETHOD(HandsOffStorage)() PURE;
};

ONDREL_DECLARE_INTERFACE_ID(IPersist, IID_IPersist);
ONDREL_DECLARE_INTERFACE_ID(IPersistStream, IID_IPersistStream);
ONDREL_DECLARE_INTERFACE_ID(IPersistStreamInit, IID_IPersistStreamInit);
ONDREL_DECLARE_INTERFACE_ID(IPersistStorage, IID_IPersistStorage);
