// Files named by their first bytes: each kind by its signature, and nothing for a saved
// control's own stream or bytes that look like nothing known.
#include "tools/spectrel/FileKind.h"

#include <gtest/gtest.h>

#include <string>

namespace {

FileKind Of(const std::string& bytes) {
  return FileKindOf(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string Bytes(const char* text, std::size_t size) { return std::string(text, size); }

// An Ogg page header of 28 bytes, then the first packet.
std::string OggPage(const std::string& packet) { return "OggS" + std::string(24, '\0') + packet; }

TEST(FileKind, FilesAreNamedByTheirFirstBytes) {
  struct Case {
    std::string head;
    const char* name;
    bool sound;
  } cases[] = {
      {"RIFF" + Bytes("\x24\x08\0\0", 4) + "WAVEfmt ", "a WAV sound file", true},
      {"RF64" + Bytes("\xFF\xFF\xFF\xFF", 4) + "WAVEds64", "a WAV sound file (RF64)", true},
      {"RIFF" + Bytes("\0\0\0\0", 4) + "AVI LIST", "an AVI video", false},
      {"RIFF" + Bytes("\0\0\0\0", 4) + "WEBPVP8 ", "a WebP picture", false},
      {"FORM" + Bytes("\0\0\0\0", 4) + "AIFFCOMM", "an AIFF sound file", true},
      {"FORM" + Bytes("\0\0\0\0", 4) + "AIFCFVER", "an AIFF sound file", true},
      {"fLaC" + Bytes("\0\0\0\x22", 4), "a FLAC sound file", true},
      {OggPage("\x01vorbis"), "an Ogg Vorbis sound file", true},
      {OggPage("OpusHead"), "an Ogg Opus sound file", true},
      {OggPage("\x80theora"), "an Ogg file", false},
      {"ID3" + Bytes("\x04\0\0\0\0\0", 6), "an MP3 sound file", true},
      {Bytes("\xFF\xFB\x90\x64", 4), "an MP3 sound file", true},
      {Bytes("\xFF\xF1\x50\x80", 4), "an AAC sound file", true},
      {Bytes("\0\0\0\x20", 4) + "ftypM4A \0\0\0\0", "an M4A sound file", true},
      {Bytes("\0\0\0\x20", 4) + "ftypisom\0\0\x02\0", "an MP4 file", false},
      {Bytes("\0\0\0\x14", 4) + "ftypqt  ", "a QuickTime video", false},
      {Bytes("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84", 12) + "webm", "a WebM file", false},
      {Bytes("\x1A\x45\xDF\xA3\xA3\x42\x86\x81\x01\x42\x82\x88", 12) + "matroska", "a Matroska file", false},
      {Bytes("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16), "a PNG picture", false},
      {Bytes("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), "a JPEG picture", false},
      {"GIF89a\x01\0", "a GIF picture", false},
      {"%PDF-1.7\n", "a PDF document", false},
      {Bytes("PK\x03\x04\x14\0", 6), "a ZIP archive", false},
      {Bytes("\x7F" "ELF\x02\x01\x01", 7), "an ELF program or library", false},
      {Bytes("SQLite format 3\0", 16), "an SQLite database", false},
      {"BackColor=0x202020\n", "a text file", false},
  };
  for (const Case& c : cases) {
    const FileKind kind = Of(c.head);
    EXPECT_EQ(kind.name, c.name) << c.name;
    EXPECT_EQ(kind.sound, c.sound) << c.name;
  }
}

TEST(FileKind, AControlsOwnStreamAndUnknownBytesAreNamedNothing) {
  for (const std::string& head : {Bytes("\0\x08\0\0\x03\x3E\0\0", 8), Bytes("\x01\x08\0\0", 4), Bytes("\x55\xDA\xC7\xEF\x01", 5),
                                  std::string("ab"), std::string(), Bytes("RIF", 3), Bytes("\0\0\0\x20" "ftyp", 7)}) {
    EXPECT_EQ(Of(head).name, "") << head.size() << " bytes";
  }
}

}  // namespace
