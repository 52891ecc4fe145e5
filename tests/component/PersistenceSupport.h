// Controls for persistence tests: made alone or in a container, saved to bytes and loaded from
// them, their readable state written out as text, their view drawn to pixels, and byte strings
// written as hex.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "OndrelSpectrel2Constants.h"
#include "component/Spectrel2.h"
#include "tests/component/ControlProbe.h"
#include "platform/com/Memory.h"
#include "platform/ole/Storage.h"
#include "tests/platform/com/StreamSupport.h"
#include "tools/container/Container.h"
#include "tools/container/FontFacts.h"

namespace persistence_test {

using PersistProbe = ControlProbe;

// One control and the container it sits in, for drawing.
struct TestedControl {
  SpectrelContainer container{400, 300};
  PersistProbe* object = nullptr;
  ComPtr<ISpectrel2> control;

  TestedControl() {
    ComObject<PersistProbe>* created = nullptr;
    EXPECT_EQ(ComObject<PersistProbe>::CreateInstance(&created), S_OK);
    object = created;
    control = static_cast<ISpectrel2*>(created);
    EXPECT_EQ(container.Attach(control.Get()), S_OK);
  }
  ~TestedControl() {
    container.Close();
    object = nullptr;
  }
  template <class T>
  ComPtr<T> Query() const {
    ComPtr<T> result;
    EXPECT_EQ(control->QueryInterface(IidOf<T>(), OutVoid(result)), S_OK);
    return result;
  }
  // The view drawn into a 300 × 200 bitmap, pixel by pixel.
  std::vector<std::uint32_t> Pixels() {
    HBITMAP bitmap = container.DrawViewToBitmap(300, 200, {0, 0, 300, 200});
    GdiPixels pixels{};
    std::vector<std::uint32_t> out;
    if (bitmap && GdiGetPixels(bitmap, &pixels))
      for (int y = 0; y < pixels.height; ++y)
        out.insert(out.end(), pixels.bits + y * pixels.stride, pixels.bits + y * pixels.stride + pixels.width);
    DeleteObject(bitmap);
    EXPECT_EQ(out.size(), 300u * 200u) << "the view was drawn";
    return out;
  }
};

inline std::vector<BYTE> Hex(const std::string& text) {
  std::vector<BYTE> bytes;
  int high = -1;
  for (char c : text) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<BYTE>(high << 4 | v));
      high = -1;
    }
  }
  return bytes;
}

inline std::vector<BYTE> Ascii(const std::string& text) { return {text.begin(), text.end()}; }

inline std::vector<BYTE> Join(std::initializer_list<std::vector<BYTE>> parts) {
  std::vector<BYTE> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

using stream_test::StreamOf;

inline std::vector<BYTE> Save(IUnknown* control, BOOL clearDirty = TRUE, HRESULT* status = nullptr) {
  ComPtr<IPersistStreamInit> persist;
  EXPECT_EQ(control->QueryInterface(IID_IPersistStreamInit, OutVoid(persist)), S_OK);
  ComPtr<IStream> stream;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, OutPtr(stream)), S_OK);
  const HRESULT hr = persist->Save(stream.Get(), clearDirty);
  if (status) {
    *status = hr;
  } else {
    EXPECT_EQ(hr, S_OK);
  }
  std::vector<BYTE> bytes;
  EXPECT_EQ(ReadStreamContents(stream.Get(), &bytes), S_OK);
  return bytes;
}

inline HRESULT Load(IUnknown* control, const std::vector<BYTE>& bytes) {
  ComPtr<IPersistStreamInit> persist;
  EXPECT_EQ(control->QueryInterface(IID_IPersistStreamInit, OutVoid(persist)), S_OK);
  return persist->Load(StreamOf(bytes).Get());
}

inline std::string Describe(const VARIANT& value) {
  std::ostringstream out;
  if (value.vt == VT_DISPATCH && value.pdispVal) {
    FontFacts font;
    if (!ReadFontFacts(value.pdispVal, &font)) return "(not a font)";
    out << font.name << " " << font.size << " w" << font.weight << " c" << font.charset
        << (font.italic ? " italic" : "") << (font.underline ? " underline" : "")
        << (font.strikethrough ? " strike" : "");
  } else if (value.vt == VT_BOOL) {
    out << "bool " << value.boolVal;
  } else if (value.vt == VT_UI4) {
    out << "colour 0x" << std::hex << value.ulVal;
  } else if (value.vt == VT_I4) {
    out << "long " << value.lVal;
  } else {
    out << "vt " << value.vt;
  }
  return out.str();
}

// Every readable property through dispatch and the extent, one line each.
inline std::string State(IUnknown* control) {
  ComPtr<IDispatch> dispatch;
  EXPECT_EQ(control->QueryInterface(IID_IDispatch, OutVoid(dispatch)), S_OK);
  std::ostringstream out;
  ComPtr<IOleObject> object;
  EXPECT_EQ(control->QueryInterface(IID_IOleObject, OutVoid(object)), S_OK);
  SIZEL extent{};
  object->GetExtent(DVASPECT_CONTENT, &extent);
  out << "extent " << extent.cx << " x " << extent.cy << "\n";
  for (const PropertyDescription& p : Spectrel2Properties) {
    Variant value;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    HRESULT hr = dispatch->Invoke(p.dispid, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
    out << p.name << " " << (SUCCEEDED(hr) ? Describe(value) : "(failed)") << "\n";
  }
  return out.str();
}

// Offsets of records in a default stream: the header, then the records in map order.
constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kVisTypeAt = kHeaderBytes + 7 * 6;
constexpr std::size_t kFontAt = kVisTypeAt + 6 + 3 * 4 + 6;
constexpr std::size_t kWindowArraySizeAt = kFontAt + 2 + 16 + 22;
constexpr std::size_t kGridYMinAt = kWindowArraySizeAt + 6;

inline const std::vector<BYTE> kDefaultFontRecord = Join({Hex("0900 0352E30B 918F CE11 9DE3 00AA004BB851"),  // class
                                                   Hex("01 0000 00 9001 70110100 0B"), Ascii("Small Fonts")});

// A new control: the extent of 2 × 1.5 inches, the default properties, the default scale font.
inline const std::vector<BYTE> kDefaultStream = Join({
    Hex("00080000 D8130000 E20E0000"),
    Hex("1300 00000000  1300 70707000  1300 0F000080  1300 12000080"),  // back, grid, scale, text
    Hex("1300 40FF4000  1300 FFFF4000  1300 00000000"),                 // lines, border
    Hex("0300 02000000  0B00 0100  0B00 0100  0B00 0100  0300 00000000"),  // mode, grid, scales, border
    kDefaultFontRecord,
    Hex("0300 00040000  0300 00000000  0300 64000000  0300 00000000"),  // size, band, window
});

// The default stream with the record at `at` (of `length` bytes) replaced.
inline std::vector<BYTE> WithRecord(std::size_t at, std::size_t length, const std::vector<BYTE>& record) {
  std::vector<BYTE> stream = kDefaultStream;
  stream.erase(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.begin() + static_cast<std::ptrdiff_t>(at + length));
  stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(at), record.begin(), record.end());
  return stream;
}

}  // namespace persistence_test
