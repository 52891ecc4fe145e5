// The drawing layer: surfaces, bitmaps, pens, fonts and text, fills, block and stretch copies,
// with the platform's names, signatures and behaviour. Coordinates are 32-bit pixels, origin top
// left, y downward. Every call validates its handles and clips to the selected bitmap; none reads
// or writes outside a bitmap whatever its arguments.
#pragma once

#include "platform/Resources.h"
#include "platform/Status.h"
#include "platform/WinTypes.h"

// ---- objects and surfaces
constexpr int OBJ_PEN = 1;
constexpr int OBJ_BRUSH = 2;
constexpr int OBJ_DC = 3;
constexpr int OBJ_FONT = 6;
constexpr int OBJ_BITMAP = 7;
constexpr int OBJ_MEMDC = 10;

HDC CreateCompatibleDC(HDC reference);  // NULL: compatible with the screen
HBITMAP CreateCompatibleBitmap(HDC reference, int cx, int cy);  // 32 bits per pixel, black
// Returns the previous object of that kind, NULL on error. A bitmap is selected into one memory
// surface at a time; the screen's surface and bound surfaces take no other bitmap.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Stock objects survive deletion (TRUE, nothing happens); an object still selected into a
// surface is not deleted (FALSE), so no surface is left drawing with a dead object.
BOOL DeleteObject(HGDIOBJ object);
BOOL DeleteDC(HDC dc);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
DWORD GetObjectType(HGDIOBJ object);

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

constexpr int LF_FACESIZE = 32;
struct LOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
};

// Fonts and bitmaps; returns the bytes written, or the size needed when out is NULL; 0 on error.
int GetObjectA(HGDIOBJ object, int size, LPVOID out);

// ---- colours and modes
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;
constexpr int COLORONCOLOR = 3;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

COLORREF SetBkColor(HDC dc, COLORREF color);      // returns the previous colour
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);                  // returns the previous mode
COLORREF SetTextColor(HDC dc, COLORREF color);
UINT SetTextAlign(HDC dc, UINT align);
int SetStretchBltMode(HDC dc, int mode);
COLORREF GetPixel(HDC dc, int x, int y);          // CLR_INVALID outside the bitmap
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);

// ---- fills and text
constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;
// With ETO_OPAQUE and no text: fills rect->left … right − 1, top … bottom − 1 with the background
// colour, clipped to the bitmap.
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                 const INT* dx);
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size);

struct TEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);

constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
// Height < 0: character height; > 0: cell height; 0: a default size.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR faceName);
HFONT CreateFontIndirectA(const LOGFONTA* font);

// ---- pens and lines
constexpr int PS_SOLID = 0;
HPEN CreatePen(int style, int width, COLORREF color);
BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous);
// From the current position up to but excluding (x, y), which becomes the current position.
// Pixel rule, in every octant: the major axis is x when |dx| >= |dy|, else y; step i = 0 … b − 1
// (b = |major delta|, a = |minor delta|) sets the pixel at major offset i and minor offset
// floor((2ia + b) / 2b): the exact line rounded to nearest, halves away from the start point.
// Clipping keeps exactly the pixels of the unclipped line, for any 32-bit coordinates.
BOOL LineTo(HDC dc, int x, int y);
// LineTo through each point in turn, the last becoming the current position: the same pixels,
// with one surface lookup for the whole trace.
BOOL PolylineTo(HDC dc, const POINT* points, DWORD count);

// ---- copies
constexpr DWORD SRCCOPY = 0x00CC0020;
BOOL BitBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop);
// Nearest pixel, never blended, whatever the stretch mode: target column i (0 … wDest − 1) takes
// source column xSrc + trunc((2i + 1) · wSrc / (2 · wDest)), rows likewise. Negative sizes
// (mirroring) are refused.
BOOL StretchBlt(HDC dest, int xDest, int yDest, int wDest, int hDest, HDC src, int xSrc, int ySrc,
                int wSrc, int hSrc, DWORD rop);

// ---- device capabilities and arithmetic
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
int GetDeviceCaps(HDC dc, int index);
// (a · b) / c in 64 bits, halves rounded away from zero; −1 when c is 0 or the result overflows.
int MulDiv(int a, int b, int c);

// ---- colour translation
// Classic system colours (COLOR_WINDOW 5, COLOR_BTNFACE 15, COLOR_BTNSHADOW 16, COLOR_BTNTEXT 18,
// COLOR_BTNHIGHLIGHT 20, …).
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_BTNHIGHLIGHT = 20;
DWORD GetSysColor(int index);
HRESULT OleTranslateColor(OLE_COLOR color, HPALETTE palette, COLORREF* out);  // E_INVALIDARG for unknown

// ---- bitmap resources
inline LPCSTR MAKEINTRESOURCEA(WORD id) { return MakeIntResource(id); }
// A device-independent bitmap resource of the module by number; NULL when absent or malformed.
HBITMAP LoadBitmapA(HINSTANCE module, LPCSTR name);

// ---- platform-own helpers, for hosts, the window layer and tests
// Resolution of the screen and of every surface created with no reference (96 unless set).
void GdiSetScreenResolution(int dpiX, int dpiY);
// The screen's surface (what GetDC(NULL) hands out); never deleted.
HDC GdiGetScreenDC();
// A 32-bit bitmap of the given size, black; NULL when it cannot be allocated.
HBITMAP GdiCreateBitmap(int width, int height);
// A 32-bit bitmap that draws straight into a host's memory, as it finds it: pixels 0x00RRGGBB
// (bytes B, G, R, 0 in memory), rows top-down strideBytes apart. The memory must be 4-byte
// aligned, strideBytes a multiple of 4 of at least width * 4, and the memory must outlive the
// bitmap; DeleteObject leaves it alone. NULL when any of that does not hold.
HBITMAP GdiCreateBitmapOnPixels(void* pixels, int width, int height, int strideBytes);
// A surface bound for its whole life to one bitmap (a window's backing store); selecting another
// bitmap into it fails. Released with DeleteDC, which leaves the bitmap alone.
HDC GdiCreateBoundDC(HBITMAP target, int dpiX, int dpiY);
// Direct pixel access: each pixel a 32-bit 0x00RRGGBB value, rows top-down, stride in pixels.
struct GdiPixels {
  std::uint32_t* bits;
  int width;
  int height;
  int stride;
};
BOOL GdiGetPixels(HBITMAP bitmap, GdiPixels* out);
// The pixels a surface draws into, those of its selected bitmap; FALSE when it has none that can
// be drawn into (a fresh memory surface, the screen).
BOOL GdiGetSurfacePixels(HDC dc, GdiPixels* out);
HRESULT GdiSaveBitmapPng(HBITMAP bitmap, const char* path);
// PNG encoding into a caller's sink: write receives the bytes in order and returns FALSE to stop
// the encoder, which then fails with STG_E_WRITEFAULT. Pixels as GdiGetPixels gives them.
using GdiWriteProc = BOOL (*)(void* context, const void* data, std::size_t size);
HRESULT GdiWritePng(const GdiPixels* pixels, GdiWriteProc write, void* context);
// The same at a compression level: 0 stores, 1 (the default) is the fastest that compresses, 9
// writes the smallest files; a level outside 0 … 9 is taken as the nearest. Every level decodes
// to exactly the same pixels.
constexpr int GDI_PNG_LEVEL_DEFAULT = 1;
HRESULT GdiWritePngAtLevel(const GdiPixels* pixels, int level, GdiWriteProc write, void* context);
HRESULT GdiWriteBitmapPng(HBITMAP bitmap, GdiWriteProc write, void* context);
HBITMAP GdiLoadPng(const char* path);  // NULL when unreadable
// The largest picture a caller takes; a PNG whose header declares more is refused before
// anything is allocated for it.
struct GdiImageLimit {
  int maxWidth;
  int maxHeight;
  std::uint64_t maxPixels;
};
// A bitmap of the PNG, or NULL with the reason in *status (status may be NULL):
// STG_E_FILENOTFOUND or STG_E_ACCESSDENIED when the file cannot be opened, DISP_E_OVERFLOW when
// its size breaks the limit (NULL: the default, 2^28 pixels), E_INVALIDARG when it is no PNG or
// is damaged or truncated, E_OUTOFMEMORY.
HBITMAP GdiLoadPngWithin(const char* path, const GdiImageLimit* limit, HRESULT* status);
HBITMAP GdiPngFromMemory(const void* bytes, std::size_t size, const GdiImageLimit* limit, HRESULT* status);
// The size of the PNG at path from its header, read without decoding its rows (no bitmap is
// made), under the same limit and with the same statuses; *width and *height are 0 on failure.
HRESULT GdiReadPngSize(const char* path, const GdiImageLimit* limit, int* width, int* height);
// A bitmap from the bytes of a device-independent bitmap as a resource stores it (information
// header, optional colour table, rows); NULL when truncated, compressed or inconsistent.
HBITMAP GdiBitmapFromDib(const void* bytes, std::size_t size);
