// Records other software may have written: every variant type code a reader meets, damaged and
// hostile records that must fail cleanly, objects with either stream persistence, and streams
// that fail underneath a save.
#include "tests/component/PersistenceSupport.h"

#include <cstring>
#include <functional>

#include "platform/automation/PropertyStream.h"
#include "OndrelSpectrel2Persistence.h"
#include "platform/automation/Font.h"

namespace {

using namespace persistence_test;

// Hand-written records are spliced into the control's default stream and loaded into a new
// control, and the tests check the status and what the properties then read. Others go the
// opposite way and write variants or a whole control into streams, some of which run full. A
// record is a two-byte type code, low byte first, followed by the value; for an object that is a
// class id and then the object's own data. The small COM classes here stand in for streams and
// objects that behave in one chosen way.
class VariantRecords : public ::testing::Test {
 protected:
  void SetUp() override { GdiSetScreenResolution(96, 96); }
};

// A stream whose writes fail once `capacity` bytes have gone in.
class FailingStream : public ComObjectRoot, public IStream {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(FailingStream)
  ONDREL_INTERFACE_ENTRY(IStream)
  ONDREL_END_INTERFACE_TABLE()
  ULONG capacity = 0;
  std::vector<BYTE> bytes;
  // Reports success with no bytes, as at the end of a stream; the tests only write to this one.
  STDMETHOD(Read)(void*, ULONG, ULONG* read) override {
    if (read) *read = 0;
    return S_OK;
  }
  STDMETHOD(Write)(const void* buffer, ULONG cb, ULONG* written) override {
    if (written) *written = 0;
    // A write that would pass the limit is refused whole. With capacity 11 and 10 bytes stored, a
    // write of 2 fails and the 10 stay as they are.
    if (bytes.size() + cb > capacity) return STG_E_MEDIUMFULL;
    bytes.insert(bytes.end(), static_cast<const BYTE*>(buffer), static_cast<const BYTE*>(buffer) + cb);
    if (written) *written = cb;
    return S_OK;
  }
  // A save that tried to seek and passed on the error would return E_NOTIMPL instead of the
  // expected STG_E_MEDIUMFULL.
  STDMETHOD(Seek)(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHOD(SetSize)(ULARGE_INTEGER) override { return E_NOTIMPL; }
  STDMETHOD(CopyTo)(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHOD(Commit)(DWORD) override { return S_OK; }
  STDMETHOD(Revert)() override { return S_OK; }
  STDMETHOD(LockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(Stat)(STATSTG*, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(Clone)(IStream**) override { return E_NOTIMPL; }

 protected:
  ~FailingStream() = default;
};

// The first three fields have bytes that differ from one another, so a field written in the wrong
// byte order shows in the expected record.
constexpr CLSID kOtherClass = {0x01234567, 0x89AB, 0xCDEF, {1, 1, 2, 3, 5, 8, 13, 21}};

// An object with only the newer stream persistence, or with none.
class InitOnlyObject : public ComObjectRoot, public IPersistStreamInit {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(InitOnlyObject)
  ONDREL_INTERFACE_ENTRY(IPersistStreamInit)
  ONDREL_END_INTERFACE_TABLE()
  STDMETHOD(GetClassID)(CLSID* clsid) override {
    *clsid = kOtherClass;
    return S_OK;
  }
  STDMETHOD(IsDirty)() override { return S_OK; }
  STDMETHOD(Load)(IStream*) override { return S_OK; }
  // Writes 3 bytes although GetSizeMax announces 10, so a test can tell the announced bound from
  // the length really written.
  STDMETHOD(Save)(IStream* stream, BOOL) override { return stream->Write("abc", 3, nullptr); }
  STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override {
    size->QuadPart = 10;
    return S_OK;
  }
  STDMETHOD(InitNew)() override { return S_OK; }

 protected:
  ~InitOnlyObject() = default;
};

// Its table lists IUnknown alone, so a query for either stream persistence fails and the writer
// has no way to store the object.
class PlainObject : public ComObjectRoot, public IUnknown {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(PlainObject)
  {&IID_IUnknown, 0},
  ONDREL_END_INTERFACE_TABLE()

 protected:
  ~PlainObject() = default;
};

template <class T>
ComPtr<T> Make() {
  ComObject<T>* created = nullptr;
  EXPECT_EQ(ComObject<T>::CreateInstance(&created), S_OK);
  return ComPtr<T>(created);
}

// Swaps the six bytes of the GridYMin record, a two-byte code and a four-byte LONG, for the given
// record, which may have another length. The control is new at each call, so no value carries over
// from an earlier case.
LONG GridYMinAfterLoading(const std::vector<BYTE>& record, HRESULT* status) {
  TestedControl c;
  *status = Load(c.control.Get(), WithRecord(kGridYMinAt, 6, record));
  // Matches none of the expected values, so a getter that wrote nothing would be noticed.
  LONG value = 12345;
  c.control->get_GridYMin(&value);
  return value;
}

}  // namespace

// Values are stored low byte first: D4FE is 0xFED4, which is -300 as a signed 16-bit number. CY
// counts ten-thousandths, so 40E20100 is 123456, or 12.3456, and becomes 12. Halves round to the
// even neighbour, 12.5 to 12 and -7.5 to -8. A string's count is in bytes and includes the
// terminator, so "77" has 6.
TEST_F(VariantRecords, EveryTypeCodeIsReadAndReachesTheProperty) {
  struct Case {
    const char* what;
    const char* record;
    HRESULT status;
    LONG value;  // what GridYMin then reads
  } cases[] = {
      {"I1", "1000 FB", S_OK, -5},
      {"UI1", "1100 C8", S_OK, 200},
      {"I2", "0200 D4FE", S_OK, -300},
      {"BOOL", "0B00 FFFF", S_OK, -1},
      {"UI2", "1200 60EA", S_OK, 60000},
      {"I4", "0300 2A000000", S_OK, 42},
      {"R4 12.5, halves to even", "0400 00004841", S_OK, 12},
      {"UI4", "1300 07000000", S_OK, 7},
      {"INT", "1600 F9FFFFFF", S_OK, -7},
      {"UINT", "1700 09000000", S_OK, 9},
      {"R8 -7.5", "0500 0000000000001EC0", S_OK, -8},
      {"CY 12.3456", "0600 40E2010000000000", S_OK, 12},
      {"DATE 3.25", "0700 0000000000000A40", S_OK, 3},
      {"I8", "1400 2B00000000000000", S_OK, 43},
      {"UI8", "1500 2C00000000000000", S_OK, 44},
      {"BSTR \"77\"", "0800 06000000 3700 3700 0000", S_OK, 77},
      {"EMPTY, its string form empty", "0000 02000000 0000", S_OK, 0},
      {"I4 as its string form", "0300 2A000000", S_OK, 42},
      // Read, but the property takes no error code: the load stops with E_FAIL.
      {"ERROR", "0A00 05400080", E_FAIL, 0},
      {"null BSTR", "0800 00000000", E_FAIL, 0},
  };
  for (const Case& c : cases) {
    HRESULT status = S_OK;
    const LONG value = GridYMinAfterLoading(Hex(c.record), &status);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(value, c.value) << c.what;
  }
}

TEST_F(VariantRecords, ObjectsComeAsDispatchOrUnknownAndOnlyWhereTheyFit) {
  // The default font record under the unknown type code restores the font as well.
  std::vector<BYTE> unknown = kDefaultStream;
  // The codes for dispatch and unknown, 9 and 13, differ only in the low byte, so changing one
  // byte is enough and the rest of the record stays valid.
  unknown[kFontAt] = VT_UNKNOWN;
  TestedControl c;
  ASSERT_EQ(Load(c.control.Get(), unknown), S_OK);
  EXPECT_FALSE(c.object->OwnsScaleFont());
  EXPECT_NE(c.object->ScaleFontHandle(), nullptr);
  EXPECT_EQ(Save(c.control.Get()), kDefaultStream) << "and saves it under the dispatch code again";

  // A font where a colour belongs is refused; the entries before it stay.
  std::vector<BYTE> misplaced = WithRecord(kHeaderBytes + 6, 6,
                                           std::vector<BYTE>(kDefaultStream.begin() + kFontAt,
                                                             kDefaultStream.begin() + kFontAt + 2 + 16 + 22));
  // Two bytes past the header is the low byte of the first entry's value, behind its type code.
  // The mark shows that BackColor was applied before the load stopped at the second entry, where
  // the 40-byte font record (2 + 16 + 22) took the place of GridColor.
  misplaced[kHeaderBytes + 2] = 0x55;
  TestedControl d;
  EXPECT_EQ(Load(d.control.Get(), misplaced), E_FAIL);
  OLE_COLOR back = 0, grid = 0;
  d.control->get_BackColor(&back);
  d.control->get_GridColor(&grid);
  EXPECT_EQ(back, 0x55u);
  EXPECT_EQ(grid, Spectrel2Defaults::GridColor);
}

TEST_F(VariantRecords, DamagedStreamsFailWithAClearStatusAndNeverReadPastTheirEnd) {
  // Every prefix of a good stream is a stream cut short.
  for (std::size_t size = 0; size < kDefaultStream.size(); ++size) {
    TestedControl c;
    EXPECT_EQ(Load(c.control.Get(), std::vector<BYTE>(kDefaultStream.begin(), kDefaultStream.begin() + size)),
              STG_E_READFAULT)
        << "cut at " << size;
  }
  // The object type code and the font's class id, shared by the cases that damage only what
  // follows. There the first byte is the version, 8813 is the weight 5000 (0x1388) and C8 is the
  // name length 200.
  const std::vector<BYTE> fontClass = Hex("0900 0352E30B 918F CE11 9DE3 00AA004BB851");
  // The status depends on the kind of damage: lengths that do not fit the data give
  // STG_E_READFAULT, while whole but unusable data gives a code of its own. The count F0FFFFFF is
  // 0xFFFFFFF0, so close to the 32-bit limit that adding a position to it in 32 bits could wrap
  // round to a small number.
  struct Case {
    const char* what;
    std::vector<BYTE> stream;
    HRESULT status;
    const char* fault;  // the start of what the reader says
  } cases[] = {
      {"a string count far past the end", WithRecord(kGridYMinAt, 6, Hex("0800 F0FFFFFF 3100 0000")), STG_E_READFAULT,
       "the string's byte count 4294967280 runs past the end"},
      {"an odd string count", WithRecord(kGridYMinAt, 6, Hex("0800 03000000 310000")), STG_E_READFAULT,
       "the string's byte count 3 is odd"},
      {"a string without its terminator", WithRecord(kGridYMinAt, 6, Hex("0800 04000000 3100 3200")), STG_E_READFAULT,
       "the string lacks its terminating null"},
      {"an unknown type code", WithRecord(kGridYMinAt, 6, Hex("7777 04000000 3100 0000")), DISP_E_BADVARTYPE,
       "type code 0x7777 cannot be made"},
      {"an array type code", WithRecord(kGridYMinAt, 6, Hex("0320 04000000 3100 0000")), DISP_E_TYPEMISMATCH,
       "type code 0x2003 cannot be made"},
      {"a font record of version 2", WithRecord(kFontAt, 40, Join({fontClass, Hex("02 0000 00 9001 70110100 00")})),
       E_UNEXPECTED, "the object's data is damaged"},
      {"a font name of 200 bytes",
       WithRecord(kFontAt, 40, Join({fontClass, Hex("01 0000 00 9001 70110100 C8"), std::vector<BYTE>(200, 'A')})),
       E_UNEXPECTED, "the object's data is damaged"},
      {"a font weight of 5000", WithRecord(kFontAt, 40, Join({fontClass, Hex("01 0000 00 8813 70110100 00")})),
       E_UNEXPECTED, "the object's data is damaged"},
      {"a font record cut short", std::vector<BYTE>(kDefaultStream.begin(), kDefaultStream.begin() + kFontAt + 2 + 16 + 6),
       STG_E_READFAULT, "the object's data ends early"},
      {"an object of a class nobody knows",
       WithRecord(kFontAt, 40, Hex("0900 00112233445566778899AABBCCDDEEFF")), REGDB_E_CLASSNOTREG,
       "the object's class is not one this program knows"},
  };
  for (const Case& c : cases) {
    TestedControl control;
    EXPECT_EQ(Load(control.control.Get(), c.stream), c.status) << c.what;
    // The same stream through the reader alone says what it could not read.
    struct Ignore : PropertyStreamSink {
      // Accepts whatever it is given, so a failure below comes from the reader itself and not from
      // a property refusing the value.
      HRESULT Extent(const PropertyMapEntry&, LONG) override { return S_OK; }
      HRESULT Value(const PropertyMapEntry&, VARIANT&) override { return S_OK; }
    } ignore;
    PropertyStreamFault fault;
    EXPECT_EQ(ReadPropertyStream(StreamOf(c.stream).Get(), Spectrel2PropertyMap(), ignore, &fault),
              c.status)
        << c.what;
    // rfind with position 0 can match only at the very start, which makes this a test for a
    // prefix.
    EXPECT_EQ(fault.what.rfind(c.fault, 0), 0u) << c.what << ": " << fault.what;
    ASSERT_NE(fault.entry, nullptr) << c.what;
  }
}

TEST_F(VariantRecords, ObjectsAreWrittenThroughEitherStreamPersistenceOrRefused) {
  ComPtr<InitOnlyObject> init = Make<InitOnlyObject>();
  Variant value;
  value.vt = VT_UNKNOWN;
  value.punkVal = static_cast<IPersistStreamInit*>(init.Get());
  // The variant holds a raw pointer and releases it when cleared, so it needs a reference of its
  // own besides the one init keeps.
  value.punkVal->AddRef();
  ComPtr<IStream> stream = StreamOf({});
  ASSERT_EQ(WriteVariantRecord(stream.Get(), value), S_OK);
  std::vector<BYTE> bytes;
  ReadStreamContents(stream.Get(), &bytes);
  EXPECT_EQ(bytes, Join({Hex("0D00 67452301 AB89 EFCD 0101020305080D15"), Ascii("abc")}));
  ULONGLONG size = 0;
  ASSERT_EQ(VariantRecordSizeMax(value, &size), S_OK);
  // Type code, class id and the object's announced maximum. The record written above is shorter, 2
  // + 16 + 3 bytes, since this is an upper bound.
  EXPECT_EQ(size, 2u + 16u + 10u);

  ComPtr<PlainObject> plain = Make<PlainObject>();
  Variant none;
  none.vt = VT_UNKNOWN;
  none.punkVal = plain.Get();
  none.punkVal->AddRef();
  EXPECT_EQ(WriteVariantRecord(StreamOf({}).Get(), none), E_NOINTERFACE);
  EXPECT_EQ(VariantRecordSizeMax(none, &size), E_NOINTERFACE);

  // Types without a fixed record go as their string form under their own code; a value with no
  // string form writes nothing.
  Variant empty;
  ComPtr<IStream> text = StreamOf({});
  ASSERT_EQ(WriteVariantRecord(text.Get(), empty), S_OK);
  ReadStreamContents(text.Get(), &bytes);
  // The code for empty, a byte count of 2 and just the terminator.
  EXPECT_EQ(bytes, Hex("0000 02000000 0000"));
  Variant null;
  null.vt = VT_NULL;
  ComPtr<IStream> nothing = StreamOf({});
  // The type code must not go out before the conversion to a string has succeeded, or two stray
  // bytes would be left in the stream. The check after it also relies on ReadStreamContents
  // replacing what bytes held from the previous record.
  EXPECT_TRUE(FAILED(WriteVariantRecord(nothing.Get(), null)));
  ReadStreamContents(nothing.Get(), &bytes);
  EXPECT_TRUE(bytes.empty());
}

TEST_F(VariantRecords, AStreamThatFailsStopsTheSaveWithItsErrorAndTheDocumentStaysDirty) {
  TestedControl c;
  SIZEL extent{7000, 7000};
  // Makes the control dirty once for the whole loop. Each Save asks for the flag to be cleared, so
  // one failed save that cleared it would be caught by the check after it.
  c.Query<IOleObject>()->SetExtent(DVASPECT_CONTENT, &extent);
  auto persist = c.Query<IPersistStreamInit>();
  // The limits make the save fail at its first write, at points in between, and one byte short of
  // the default stream's length, where almost all the data has already gone out.
  for (ULONG capacity : {0u, 11u, 60u, 100u, static_cast<ULONG>(kDefaultStream.size() - 1)}) {
    ComPtr<FailingStream> stream = Make<FailingStream>();
    stream->capacity = capacity;
    EXPECT_EQ(persist->Save(stream.Get(), TRUE), STG_E_MEDIUMFULL) << capacity;
    EXPECT_EQ(persist->IsDirty(), S_OK) << capacity;
  }
}
