#include "tools/spectrel/FileKind.h"

#include <algorithm>
#include <cstring>

namespace {

// A signature: these bytes at this offset.
struct Signature {
  std::size_t offset;
  const char* bytes;
  std::size_t size;
  const char* name;
  bool sound;
};

#define SIG(offset, bytes, name, sound) {offset, bytes, sizeof(bytes) - 1, name, sound}
constexpr Signature Signatures[] = {
    SIG(0, "fLaC", "a FLAC sound file", true),
    SIG(0, "ID3", "an MP3 sound file", true),
    SIG(0, "caff", "a CAF sound file", true),
    SIG(0, "wvpk", "a WavPack sound file", true),
    SIG(0, ".snd", "an AU sound file", true),
    SIG(0, "MAC ", "a Monkey's Audio sound file", true),
    SIG(0, "MThd", "a MIDI file", false),
    SIG(0, "\x89PNG\r\n\x1A\n", "a PNG picture", false),
    SIG(0, "\xFF\xD8\xFF", "a JPEG picture", false),
    SIG(0, "GIF87a", "a GIF picture", false),
    SIG(0, "GIF89a", "a GIF picture", false),
    SIG(0, "II*\0", "a TIFF picture", false),
    SIG(0, "MM\0*", "a TIFF picture", false),
    SIG(0, "BM", "a BMP picture", false),
    SIG(0, "%PDF-", "a PDF document", false),
    SIG(0, "PK\x03\x04", "a ZIP archive", false),
    SIG(0, "\x1F\x8B", "a gzip file", false),
    SIG(0, "\xFD" "7zXZ", "an xz file", false),
    SIG(0, "BZh", "a bzip2 file", false),
    SIG(0, "\x28\xB5\x2F\xFD", "a zstd file", false),
    SIG(0, "\x7F" "ELF", "an ELF program or library", false),
    SIG(0, "SQLite format 3", "an SQLite database", false),
};
#undef SIG

bool At(std::span<const std::uint8_t> head, std::size_t offset, const char* bytes, std::size_t size) {
  return head.size() >= offset + size && std::memcmp(head.data() + offset, bytes, size) == 0;
}

bool Contains(std::span<const std::uint8_t> head, std::size_t within, const char* text) {
  const std::size_t size = std::strlen(text);
  const auto end = head.begin() + static_cast<std::ptrdiff_t>(std::min(within, head.size()));
  return std::search(head.begin(), end, text, text + size) != end;
}

// RIFF and its kin name their content in their first twelve bytes.
FileKind Riff(std::span<const std::uint8_t> head) {
  if (At(head, 8, "WAVE", 4)) return {"a WAV sound file", true};
  if (At(head, 8, "AVI ", 4)) return {"an AVI video", false};
  if (At(head, 8, "WEBP", 4)) return {"a WebP picture", false};
  return {"a RIFF file", false};
}

// An ISO media file (MP4, M4A, QuickTime, HEIF) names its brand after "ftyp".
FileKind IsoMedia(std::span<const std::uint8_t> head) {
  if (At(head, 8, "M4A ", 4) || At(head, 8, "M4B ", 4)) return {"an M4A sound file", true};
  if (At(head, 8, "qt  ", 4)) return {"a QuickTime video", false};
  if (At(head, 8, "heic", 4) || At(head, 8, "heix", 4) || At(head, 8, "mif1", 4)) return {"a HEIF picture", false};
  if (At(head, 8, "avif", 4)) return {"an AVIF picture", false};
  return {"an MP4 file", false};
}

// Ogg pages start with "OggS"; the first packet, at byte 28, names the codec.
FileKind Ogg(std::span<const std::uint8_t> head) {
  if (At(head, 28, "\x01vorbis", 7)) return {"an Ogg Vorbis sound file", true};
  if (At(head, 28, "OpusHead", 8)) return {"an Ogg Opus sound file", true};
  if (At(head, 28, "\x7F" "FLAC", 5)) return {"an Ogg FLAC sound file", true};
  return {"an Ogg file", false};
}

// Text: printable characters, tabs and line ends only, in as much as there is.
bool LooksLikeText(std::span<const std::uint8_t> head) {
  if (head.size() < 4) return false;
  return std::all_of(head.begin(), head.end(), [](std::uint8_t c) {
    return (c >= 0x20 && c != 0x7F) || c == '\t' || c == '\n' || c == '\r';
  });
}

}  // namespace

FileKind FileKindOf(std::span<const std::uint8_t> head) {
  if (At(head, 0, "RIFF", 4) || At(head, 0, "RIFX", 4)) return Riff(head);
  if (At(head, 0, "RF64", 4)) return {"a WAV sound file (RF64)", true};
  if (At(head, 0, "FORM", 4) && (At(head, 8, "AIFF", 4) || At(head, 8, "AIFC", 4))) return {"an AIFF sound file", true};
  if (At(head, 0, "OggS", 4)) return Ogg(head);
  if (At(head, 4, "ftyp", 4)) return IsoMedia(head);
  if (At(head, 0, "\x1A\x45\xDF\xA3", 4))
    return {Contains(head, 64, "webm") ? "a WebM file" : "a Matroska file", false};
  for (const Signature& s : Signatures) {
    if (At(head, s.offset, s.bytes, s.size)) return {s.name, s.sound};
  }
  // MPEG audio frames (MP3 without tags, AAC in ADTS) start with eleven or twelve set bits.
  if (head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xF6) == 0xF0) return {"an AAC sound file", true};
  if (head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0) return {"an MP3 sound file", true};
  if (LooksLikeText(head)) return {"a text file", false};
  return {};
}
