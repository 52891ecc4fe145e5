// Base types of the platform stand-in: the integer, handle and geometry types that every layer of
// the platform and of the control speaks, with the platform's sizes (LONG is 32 bits here too).
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using ULONG = std::uint32_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using INT = std::int32_t;
using LONG = std::int32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using BOOL = std::int32_t;
using BOOLEAN = std::uint8_t;
using CHAR = char;
using WCHAR = char16_t;        // 16-bit code units on every host, never wchar_t
using OLECHAR = char16_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LPVOID = void*;
using LPCVOID = const void*;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using LCID = DWORD;
using DISPID = LONG;
using MEMBERID = DISPID;
using COLORREF = DWORD;        // 0x00BBGGRR
using OLE_COLOR = DWORD;       // COLORREF, or 0x80000000 | system colour index
using VARIANT_BOOL = std::int16_t;
using VARTYPE = std::uint16_t;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Handles are opaque pointers to distinct incomplete types, so that mixing them up does not compile.
#define ONDREL_DECLARE_HANDLE(name) \
  struct name##__;                  \
  using name = name##__*
ONDREL_DECLARE_HANDLE(HWND);
ONDREL_DECLARE_HANDLE(HDC);
ONDREL_DECLARE_HANDLE(HINSTANCE);
ONDREL_DECLARE_HANDLE(HMENU);
ONDREL_DECLARE_HANDLE(HICON);
ONDREL_DECLARE_HANDLE(HCURSOR);
ONDREL_DECLARE_HANDLE(HKEY);
#undef ONDREL_DECLARE_HANDLE
using HMODULE = HINSTANCE;
using HANDLE = void*;

// Drawing objects share one handle type family: any of them can be selected or deleted through
// HGDIOBJ, as on the original platform.
struct GdiObject;
using HGDIOBJ = GdiObject*;
using HBITMAP = HGDIOBJ;
using HPEN = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HFONT = HGDIOBJ;
using HPALETTE = HGDIOBJ;
using HRGN = HGDIOBJ;

struct POINT {
  LONG x;
  LONG y;
};
struct SIZE {
  LONG cx;
  LONG cy;
};
using SIZEL = SIZE;
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using RECTL = RECT;
using LPRECT = RECT*;
using LPCRECT = const RECT*;
using LPPOINT = POINT*;
using LPSIZE = SIZE*;

constexpr WORD LOWORD(DWORD_PTR v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(DWORD_PTR v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
