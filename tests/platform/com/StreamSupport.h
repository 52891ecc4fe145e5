// Streams for tests: a fresh memory stream, one holding given bytes and standing at its start, a
// stream's whole contents and its position.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Stream.h"

namespace stream_test {

inline ComPtr<IStream> NewMemoryStream() {
  ComPtr<IStream> stream;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, OutPtr(stream)), S_OK);
  return stream;
}

inline ComPtr<IStream> StreamOf(const std::vector<BYTE>& bytes) {
  ComPtr<IStream> stream = NewMemoryStream();
  if (!stream) return stream;
  if (!bytes.empty()) {
    ULONG written = 0;
    EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
    EXPECT_EQ(written, bytes.size());
  }
  LARGE_INTEGER start{};
  EXPECT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
  return stream;
}

// Everything the stream holds, whatever its position, which it keeps.
inline std::vector<BYTE> Contents(IStream* stream) {
  std::vector<BYTE> bytes;
  EXPECT_EQ(ReadStreamContents(stream, &bytes), S_OK);
  return bytes;
}

inline ULONGLONG Position(IStream* stream) {
  LARGE_INTEGER none{};
  ULARGE_INTEGER at{};
  EXPECT_EQ(stream->Seek(none, STREAM_SEEK_CUR, &at), S_OK);
  return at.QuadPart;
}

}  // namespace stream_test
