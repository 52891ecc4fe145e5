// The binary type library: the compact form the IDL compiler writes and the loader reads. The
// layout below and the constants after it are the one description of the format; the compiler
// (scripts/gen/idl.py) takes the constants from this file, so the two cannot drift apart.
//
// All integers are little-endian. "str" is a u16 byte count and that many UTF-8 bytes, with
// NoString as the count meaning "no string"; "guid" is the 16-byte stream form (Data1, Data2,
// Data3 little-endian, then Data4's bytes).
//
//   Magic (4 bytes), u16 FormatVersion
//   guid libid, u16 major, u16 minor, u32 lcid, u16 libFlags, str name, str doc
//   u16 importCount  { guid libid, u16 major, u16 minor, str file }
//   u16 externCount  { u16 importIndex, str typeName }
//   u16 typeCount    { type }
//
//   type:     u8 typekind, u16 typeFlags, guid, str name, str doc,
//             typedesc alias                                         (TKIND_ALIAS only)
//             u16 implCount { href, u16 implTypeFlags }
//             u16 funcCount { i32 memid, u8 invkind, u8 funckind, str name, str doc,
//                             typedesc result, u16 paramCount { str name, u16 paramFlags, typedesc } }
//             u16 varCount  { i32 memid, str name, str doc, i32 value }  (enumeration members)
//   typedesc: u16 vt, then for VT_PTR and VT_SAFEARRAY the element's typedesc, for
//             VT_USERDEFINED an href.
//   href:     u32, a type of this library by its index, or ExternRef | an extern's index.
//
// Type kinds, type, implementation and parameter flags, invocation and function kinds and the
// variant type codes are the platform's own values. Functions appear in virtual-table order: the
// loader derives each one's slot from its position after the inherited table. Enumeration
// members are numbered from EnumMemberIdBase, as type library compilers number them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ondrel::typelib {

constexpr char Magic[] = "OTLB";  // the first four bytes; the terminator is not written
constexpr std::uint16_t FormatVersion = 1;
constexpr std::uint16_t NoString = 0xFFFF;
constexpr std::uint32_t ExternRef = 0x80000000;
constexpr std::int32_t EnumMemberIdBase = 0x40000000;
// The only library another may import, by the file name it is imported under.
constexpr char StandardLibraryFile[] = "stdole2.tlb";

// The fewest bytes each record takes (every string empty, every type description one code):
// a count that more records than the remaining bytes could hold is malformed.
constexpr std::size_t GuidBytes = 16;
constexpr std::size_t MinStringBytes = 2;
constexpr std::size_t MinTypeDescBytes = 2;
constexpr std::size_t MinImportBytes = GuidBytes + 2 + 2 + MinStringBytes;
constexpr std::size_t MinExternBytes = 2 + MinStringBytes;
constexpr std::size_t MinTypeBytes = 1 + 2 + GuidBytes + 2 * MinStringBytes + 3 * 2;
constexpr std::size_t MinImplBytes = 4 + 2;
constexpr std::size_t MinFuncBytes = 4 + 1 + 1 + 2 * MinStringBytes + MinTypeDescBytes + 2;
constexpr std::size_t MinParamBytes = MinStringBytes + 2 + MinTypeDescBytes;
constexpr std::size_t MinVarBytes = 4 + 2 * MinStringBytes + 4;

// Type descriptions nest (pointer to pointer to …) at most this deep.
constexpr std::size_t MaxTypeDepth = 8;

}  // namespace ondrel::typelib
