// The persisted property stream of a control: a version word, then the entries of its property
// map in map order, the extent as raw 32-bit words and every dispatch property as a variant
// record. All integers are little-endian.
//
// A variant record is the 16-bit variant type code, then the value in the size the type fixes:
// 1 byte for I1 and UI1; 2 for I2, BOOL and UI2; 4 for I4, R4, ERROR, UI4, INT and UINT; 8 for
// R8, CY, DATE, I8 and UI8; for a string (BSTR) a 32-bit byte count that includes the
// terminating null, then that many bytes of UTF-16 text (a count of 0 for a null string); for
// an object (DISPATCH, UNKNOWN) its class identifier in the 16-byte stream form followed by the
// object's own stream data, or the null class identifier alone for no object. Every other type
// is stored as its string form, in a string record under its own type code, and converted back
// when read.
//
// Streams come from disk and from other software: a reader never reads past what a stream
// holds, never allocates more than the bytes present justify, and says what it could not read.
#pragma once

#include <string>

#include "platform/ole/PropertyMap.h"
#include "platform/automation/Variant.h"
#include "platform/com/Stream.h"

// The version word of the streams this code writes; a newer one is refused before anything else
// is read.
constexpr DWORD PropertyStreamVersion = 0x00000800;

// Why a stream could not be read or written, for a person: the entry (null for the version word)
// and what was wrong.
struct PropertyStreamFault {
  const PropertyMapEntry* entry = nullptr;
  std::string what;
};

// Takes the entries of a stream as they are read, in map order. A failure stops the reading and
// is its result.
class PropertyStreamSink {
 public:
  virtual HRESULT Extent(const PropertyMapEntry& entry, LONG value) = 0;
  // The value may be taken (detached); whatever is left is cleared afterwards.
  virtual HRESULT Value(const PropertyMapEntry& entry, VARIANT& value) = 0;

 protected:
  ~PropertyStreamSink() = default;
};

// Gives the entries of a stream to be written, in map order.
class PropertyStreamSource {
 public:
  virtual HRESULT Extent(const PropertyMapEntry& entry, LONG* value) = 0;
  // *value is empty on the call; the writer clears it afterwards.
  virtual HRESULT Value(const PropertyMapEntry& entry, VARIANT* value) = 0;

 protected:
  ~PropertyStreamSource() = default;
};

// Reads the version word and the map's entries. A short stream ends the reading with
// STG_E_READFAULT (or the stream's own error), a newer version with E_FAIL; what was handed to
// the sink before the failure stays with it.
HRESULT ReadPropertyStream(IStream* stream, PropertyMap map, PropertyStreamSink& sink,
                           PropertyStreamFault* fault = nullptr);
HRESULT WritePropertyStream(IStream* stream, PropertyMap map, PropertyStreamSource& source,
                            PropertyStreamFault* fault = nullptr);
// The most a write of the source's values takes: objects count what they may take at most.
HRESULT PropertyStreamSizeMax(PropertyMap map, PropertyStreamSource& source, ULARGE_INTEGER* size);

// One variant record. Writing an object asks it for its stream persistence, IPersistStream
// first, then IPersistStreamInit; an object with neither is that error. Reading creates objects
// through their class identifiers; a record that cannot be read is STG_E_READFAULT (or the error
// of the stream, the object or the conversion from the string form), with *what saying why.
HRESULT WriteVariantRecord(IStream* stream, const VARIANT& value);
HRESULT ReadVariantRecord(IStream* stream, VARIANT* value, std::string* what = nullptr);
HRESULT VariantRecordSizeMax(const VARIANT& value, ULONGLONG* size);
