/*
 * Feeds the type library loader cut, extended and altered copies of the real library's bytes.
 * Input whose form is broken must be refused with TYPE_E_CANTLOADLIBRARY, while a changed copy
 * that still loads is walked from end to end through its type information. The walk checks few
 * values; its purpose is to make the reads happen, so that a sanitizer build can report a bad one.
 */
#include "Spectrel2TypeLibFile.h"
#include "platform/automation/TypeInfo.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Touches everything a container could read, following every reference, so that a sanitizer
// build sees any read past what the loader accepted.
void WalkEverything(ITypeLib* lib) {
  // A failed ASSERT here leaves this helper, not the test that called it.
  for (UINT t = 0; t < lib->GetTypeInfoCount(); ++t) {
    ITypeInfo* info = nullptr;
    ASSERT_EQ(lib->GetTypeInfo(t, &info), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    for (UINT i = 0; i < attr->cImplTypes; ++i) {
      HREFTYPE ref;
      ITypeInfo* impl = nullptr;
      // A damaged library may hold references that do not resolve, so a failure is accepted here
      // and a reference is released only if one was obtained.
      if (info->GetRefTypeOfImplType(i, &ref) == S_OK && info->GetRefTypeInfo(ref, &impl) == S_OK) impl->Release();
    }
    for (UINT f = 0; f < attr->cFuncs; ++f) {
      FUNCDESC* desc = nullptr;
      ASSERT_EQ(info->GetFuncDesc(f, &desc), S_OK);
      for (SHORT p = 0; p < desc->cParams; ++p) {
        const TYPEDESC* d = &desc->lprgelemdescParam[p].tdesc;
        while (d->vt == VT_PTR || d->vt == VT_SAFEARRAY) d = d->lptdesc;
        ITypeInfo* ref = nullptr;
        if (d->vt == VT_USERDEFINED && info->GetRefTypeInfo(d->hreftype, &ref) == S_OK) ref->Release();
      }
      // The buffer's size is passed along, so a member with more than 19 parameters has the rest
      // of its names left out.
      BSTR names[20] = {};
      UINT got = 0;
      info->GetNames(desc->memid, names, 20, &got);
      for (UINT n = 0; n < got; ++n) SysFreeString(names[n]);
      info->ReleaseFuncDesc(desc);
    }
    for (UINT v = 0; v < attr->cVars; ++v) {
      VARDESC* var = nullptr;
      ASSERT_EQ(info->GetVarDesc(v, &var), S_OK);
      info->ReleaseVarDesc(var);
    }
    info->ReleaseTypeAttr(attr);
    info->Release();
  }
}

}  // namespace

TEST(TypeLibInput, EveryTruncationIsRefusedCleanly) {
  const std::vector<unsigned char>& whole = Spectrel2TypeLibBytes();
  ASSERT_FALSE(whole.empty());
  for (std::size_t n = 0; n < whole.size(); ++n) {
    std::vector<unsigned char> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    // Starts as a non-null dummy that is not dereferenced, so the null check below proves that the
    // loader cleared it.
    ITypeLib* lib = reinterpret_cast<ITypeLib*>(1);
    // An empty vector may return a null pointer, so length 0 borrows the whole library's address
    // and tests the length alone.
    const void* data = n ? part.data() : whole.data();  // a copy of exactly n bytes, so reads past them show
    ASSERT_EQ(LoadTypeLibFromMemory(data, part.size(), &lib), TYPE_E_CANTLOADLIBRARY) << n;
    EXPECT_EQ(lib, nullptr);
  }
}

TEST(TypeLibInput, TrailingBytesAndForeignFormatsAreRefused) {
  const std::vector<unsigned char>& whole = Spectrel2TypeLibBytes();
  ASSERT_FALSE(whole.empty());
  std::vector<unsigned char> longer = whole;
  longer.push_back(0);
  ITypeLib* lib = nullptr;
  EXPECT_EQ(LoadTypeLibFromMemory(longer.data(), longer.size(), &lib), TYPE_E_CANTLOADLIBRARY);
  std::vector<unsigned char> foreign = whole;
  // The first four bytes are the format's signature, so changing one makes the file foreign.
  foreign[0] = 'M';
  EXPECT_EQ(LoadTypeLibFromMemory(foreign.data(), foreign.size(), &lib), TYPE_E_CANTLOADLIBRARY);
  std::vector<unsigned char> newer = whole;
  // The version follows the signature as a 16-bit number, low byte first, so byte 4 is its low
  // half.
  newer[4] = 2;  // a format version this reader does not know
  EXPECT_EQ(LoadTypeLibFromMemory(newer.data(), newer.size(), &lib), TYPE_E_CANTLOADLIBRARY);
  // Bad arguments have error codes of their own, apart from the one for bad content.
  EXPECT_EQ(LoadTypeLibFromMemory(nullptr, 10, &lib), E_INVALIDARG);
  EXPECT_EQ(LoadTypeLibFromMemory(whole.data(), whole.size(), nullptr), E_POINTER);
}

// Damaged libraries either fail to load or load into something safe to read through.
TEST(TypeLibInput, CorruptBytesNeverLeadOutsideTheLibrary) {
  const std::vector<unsigned char>& whole = Spectrel2TypeLibBytes();
  ASSERT_FALSE(whole.empty());
  int loaded = 0;
  // Each position is tried with each of the four values, one changed byte at a time, so a failure
  // points to a single byte.
  for (std::size_t at = 0; at < whole.size(); ++at) {
    for (unsigned char value : {0x00, 0x01, 0x7F, 0xFF}) {
      std::vector<unsigned char> bytes = whole;
      // Writing the value already there would only load the undamaged library and inflate the
      // count.
      if (bytes[at] == value) continue;
      bytes[at] = value;
      ITypeLib* lib = nullptr;
      HRESULT hr = LoadTypeLibFromMemory(bytes.data(), bytes.size(), &lib);
      if (FAILED(hr)) {
        EXPECT_EQ(hr, TYPE_E_CANTLOADLIBRARY);
        continue;
      }
      ++loaded;
      WalkEverything(lib);
      lib->Release();
    }
  }
  // Without this the test could pass with every copy refused and the walk not run once.
  EXPECT_GT(loaded, 0);  // many bytes are text or values, whose change leaves the form intact
}
