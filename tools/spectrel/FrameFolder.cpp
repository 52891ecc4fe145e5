#include "tools/spectrel/FrameFolder.h"

#include <cstdio>
#include <filesystem>

#include "tools/spectrel/PictureFile.h"

std::unique_ptr<FrameFolder> FrameFolder::Open(const std::string& folder, std::string* error) {
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made || !std::filesystem::is_directory(folder)) {
    *error = folder + ": is not a folder that can be written";
    return nullptr;
  }
  return std::unique_ptr<FrameFolder>(new FrameFolder(folder));
}

std::string FrameFolder::PathOf(long long index) const {
  char file[32];
  std::snprintf(file, sizeof file, "frame-%06lld.png", index);
  return (std::filesystem::path(m_folder) / file).string();
}

bool FrameFolder::Write(long long index, HBITMAP picture, std::string* error) const {
  return SavePng(picture, PathOf(index), error);
}
