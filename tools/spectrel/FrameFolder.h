// A folder of numbered pictures, one per moment of a frame sequence: DIR/frame-000000.png, ...
// Each frame is an output file of its own (see OutputFile.h), so a frame is written whole or not
// at all; frames may be written from several threads at once.
#pragma once

#include <memory>
#include <string>

#include "platform/gdi/Gdi.h"

class FrameFolder {
 public:
  // The folder, made with its parents when missing; null with a message when it cannot be.
  static std::unique_ptr<FrameFolder> Open(const std::string& folder, std::string* error);

  const std::string& Folder() const { return m_folder; }
  // Where frame index goes.
  std::string PathOf(long long index) const;
  // Writes frame index as PNG; false with a message naming its file.
  bool Write(long long index, HBITMAP picture, std::string* error) const;

 private:
  explicit FrameFolder(std::string folder) : m_folder(std::move(folder)) {}
  std::string m_folder;
};
