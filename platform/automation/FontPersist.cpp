// The font object's stream persistence in the standard record format (see the public header).
#include "platform/automation/FontObject.h"

#include <cstring>

namespace {

constexpr BYTE FontRecordVersion = 1;
// Version 1 byte, charset 2, flags 1, weight 2, size 4, name length 1; numbers are stored low byte
// first.
constexpr ULONG FontRecordHeaderBytes = 11;  // up to and including the name length
constexpr BYTE FlagItalic = 0x02;
constexpr BYTE FlagUnderline = 0x04;
constexpr BYTE FlagStrikeOut = 0x08;

}  // namespace

HRESULT StdFont::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_StdFont;
  return S_OK;
}

// S_FALSE is a success code, so callers must compare with S_OK rather than use SUCCEEDED.
HRESULT StdFont::IsDirty() { return m_dirty ? S_OK : S_FALSE; }

HRESULT StdFont::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  BYTE header[FontRecordHeaderBytes];
  HRESULT hr = ReadExactly(stream, header, sizeof(header));
  if (FAILED(hr)) return hr;
  if (header[0] != FontRecordVersion) return E_UNEXPECTED;
  // Everything is gathered here first, and m_desc is replaced only after the last read and check.
  // The stream's position is not restored on failure.
  FontDescription desc;
  desc.charset = static_cast<SHORT>(header[1] | (header[2] << 8));
  BYTE flags = header[3];
  desc.italic = (flags & FlagItalic) != 0;
  desc.underline = (flags & FlagUnderline) != 0;
  desc.strikethrough = (flags & FlagStrikeOut) != 0;
  // Bytes 90 01 give 0x0190 = 400. FF FF becomes -1, which is why the check below has a lower
  // bound too.
  desc.weight = static_cast<SHORT>(header[4] | (header[5] << 8));
  if (desc.weight < 0 || desc.weight > FontMaxWeight) return E_UNEXPECTED;
  // Each byte is widened to ULONG before its shift, so a high top byte cannot reach a sign bit: C0
  // D4 01 00 gives 120000, or 12 points.
  desc.size = static_cast<LONGLONG>(static_cast<ULONG>(header[6]) | (static_cast<ULONG>(header[7]) << 8) |
                                    (static_cast<ULONG>(header[8]) << 16) | (static_cast<ULONG>(header[9]) << 24));
  BYTE nameLength = header[10];
  // Must come before the read, since the buffer holds no more than this many bytes.
  if (nameLength > FontMaxNameBytes) return E_UNEXPECTED;
  char name[FontMaxNameBytes];
  hr = ReadExactly(stream, name, nameLength);
  if (FAILED(hr)) return hr;
  desc.name = FontNameFromAnsi(std::string_view(name, nameLength));

  // A record equal to the present description keeps the current handle. Otherwise RetireHandle is
  // used, not Changed, because a font just loaded matches its stream.
  if (!(desc == m_desc)) {
    m_desc = std::move(desc);
    RetireHandle();
  }
  m_dirty = false;
  return S_OK;
}

HRESULT StdFont::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  // Lossy for characters above 0xFF: they are saved as '?' and load back that way, while m_desc
  // keeps the full name.
  std::string name = FontNameToAnsi(m_desc.name);
  BYTE record[FontRecordHeaderBytes + FontMaxNameBytes];
  auto charset = static_cast<USHORT>(m_desc.charset);
  auto weight = static_cast<USHORT>(m_desc.weight);
  auto size = static_cast<ULONG>(m_desc.size);
  record[0] = FontRecordVersion;
  record[1] = static_cast<BYTE>(charset);
  record[2] = static_cast<BYTE>(charset >> 8);
  // Boldness is the weight; its flag bit is always written clear.
  record[3] = static_cast<BYTE>((m_desc.italic ? FlagItalic : 0) | (m_desc.underline ? FlagUnderline : 0) |
                                (m_desc.strikethrough ? FlagStrikeOut : 0));
  record[4] = static_cast<BYTE>(weight);
  record[5] = static_cast<BYTE>(weight >> 8);
  record[6] = static_cast<BYTE>(size);
  record[7] = static_cast<BYTE>(size >> 8);
  record[8] = static_cast<BYTE>(size >> 16);
  record[9] = static_cast<BYTE>(size >> 24);
  record[10] = static_cast<BYTE>(name.size());
  std::memcpy(record + FontRecordHeaderBytes, name.data(), name.size());
  // Only the used part of the buffer is written: a font named System takes 11 + 6 = 17 bytes.
  HRESULT hr = WriteExactly(stream, record, static_cast<ULONG>(FontRecordHeaderBytes + name.size()));
  if (FAILED(hr)) return hr;
  // Reached only after a complete write; a caller saving a copy passes FALSE and the font stays
  // dirty.
  if (clearDirty) m_dirty = false;
  return S_OK;
}

HRESULT StdFont::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  // An upper limit for any name, so it does not depend on the current description.
  size->QuadPart = FontRecordHeaderBytes + FontMaxNameBytes;
  return S_OK;
}
