#include "tools/spectrel/FrameFolder.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tools/spectrel/CommandLine.h"
#include "tools/spectrel/PictureFile.h"

namespace fs = std::filesystem;

const char* const FrameFolder::IndexName = "frames.csv";

namespace {

constexpr const char* FramePrefix = "frame-";
constexpr const char* FrameSuffix = ".png";

// Six digits are a minimum: 7 gives frame-000007.png, 1234567 gives frame-1234567.png.
std::string FrameName(long long index) {
  char file[48];
  std::snprintf(file, sizeof file, "%s%06lld%s", FramePrefix, index, FrameSuffix);
  return file;
}

// The frame number of a frame file's name exactly as FrameName makes it; false for any other
// name, so that no other file is ever taken for a frame.
bool FrameNumber(const std::string& name, long long* number) {
  const std::string prefix = FramePrefix, suffix = FrameSuffix;
  // The size test asks for at least one character between prefix and suffix and keeps the two from
  // overlapping.
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // Making the name again refuses frame-7.png, which reads as 7 but would lead Finish to
  // frame-000007.png, another file.
  return ReadInteger(digits, false, 0, LLONG_MAX, number) == IntegerText::Valid && FrameName(*number) == name;
}

}  // namespace

std::unique_ptr<FrameFolder> FrameFolder::Open(const std::string& folder, bool replace, std::string* error) {
  std::unique_ptr<FrameFolder> frames(new FrameFolder);
  std::string target = folder;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  frames->m_folder = target;
  std::error_code failed;
  const fs::file_status status = fs::status(target, failed);
  auto notWritable = [&](const std::string& why) {
    *error = folder + ": is not a folder that can be written" + (why.empty() ? "" : ": " + why);
    return nullptr;
  };
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) return notWritable("");
    bool indexFound = false;
    std::string first;
    for (fs::directory_iterator it(target, failed), end; !failed && it != end; it.increment(failed)) {
      const std::string name = it->path().filename().string();
      long long number = 0;
      if (FrameNumber(name, &number)) {
        frames->m_oldFrames.push_back(number);
        if (first.empty() || name < first) first = name;
      } else if (name == IndexName) {
        indexFound = true;
      }
    }
    if (failed) {
      *error = folder + ": cannot be read: " + failed.message();
      return nullptr;
    }
    if (!replace && (indexFound || !frames->m_oldFrames.empty())) {
      *error = folder + ": holds the frames of another run (" + (first.empty() ? IndexName : first) +
               "); --force replaces them";
      return nullptr;
    }
    RemoveStaleTemporaries(target);
    // Inside the folder, so that the moves at the end stay on its file system.
    if (!frames->m_staging.CreateFolder(target + "/frames")) return notWritable(std::strerror(errno));
  } else {
    // The parents are made; the folder itself appears only complete.
    const std::string parent = FolderOf(target);
    fs::create_directories(parent, failed);
    if (failed || !fs::is_directory(parent)) return notWritable(failed ? failed.message() : "");
    RemoveStaleTemporaries(parent);
    if (!frames->m_staging.CreateFolder(target)) return notWritable(std::strerror(errno));
    frames->m_newFolder = true;
  }
  frames->m_index = OutputFile::Open((fs::path(frames->m_staging.Path()) / IndexName).string(), error);
  if (!frames->m_index) return nullptr;
  const std::string header = "frame,seconds,file\n";
  if (!frames->m_index->Write(header.data(), header.size(), error)) return nullptr;
  return frames;
}

std::string FrameFolder::PathOf(long long index) const {
  return (fs::path(m_staging.Path()) / FrameName(index)).string();
}

bool FrameFolder::Write(long long index, HBITMAP picture, std::string* error) const {
  return SavePng(picture, PathOf(index), error);
}

bool FrameFolder::Write(long long index, const GdiPixels& pixels, int level, std::string* error) const {
  std::unique_ptr<OutputFile> out = OutputFile::Open(PathOf(index), error);
  return out && WritePng(pixels, level, *out, error) && out->Commit(error);
}

bool FrameFolder::Add(long long index, double seconds, std::string* error) {
  char time[32];
  // Nine significant digits: a third of a second is written as 0.333333333.
  std::snprintf(time, sizeof time, "%.9g", seconds);
  const std::string row = std::to_string(index) + "," + time + "," + FrameName(index) + "\n";
  ++m_added;
  return m_index->Write(row.data(), row.size(), error);
}

bool FrameFolder::Finish(std::string* error) {
  if (!m_index->Commit(error)) return false;
  // From here the sequence is complete: the moves are not cut by an interrupt, which takes
  // effect once they are done.
  HeldInterrupts held;
  return MoveIntoPlace(error);
}

bool FrameFolder::MoveIntoPlace(std::string* error) {
  auto failed = [&](const std::string& path, int why) {
    *error = path + ": cannot be moved into place: " + std::strerror(why);
    return false;
  };
  if (m_newFolder) {
    if (rename(m_staging.Path().c_str(), m_folder.c_str()) != 0) return failed(m_folder, errno);
    m_staging.Keep();
    FlushFolder(FolderOf(m_folder));
    return true;
  }
  // The frames first, then the index that names them, then the old frames beyond them.
  for (long long number = 0; number < m_added; ++number) {
    const std::string name = FrameName(number);
    const std::string from = (fs::path(m_staging.Path()) / name).string();
    const std::string to = (fs::path(m_folder) / name).string();
    if (rename(from.c_str(), to.c_str()) != 0) return failed(to, errno);
  }
  const std::string index = (fs::path(m_folder) / IndexName).string();
  if (rename((fs::path(m_staging.Path()) / IndexName).c_str(), index.c_str()) != 0) return failed(index, errno);
  for (long long number : m_oldFrames) {
    if (number < m_added) continue;
    const std::string path = (fs::path(m_folder) / FrameName(number)).string();
    std::error_code ignored;
    if (!fs::remove(path, ignored) && ignored) {
      *error = path + ": cannot be removed: " + ignored.message();
      return false;
    }
  }
  m_staging.Remove();
  FlushFolder(m_folder);
  return true;
}
