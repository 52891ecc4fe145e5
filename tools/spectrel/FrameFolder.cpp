/*
 * Keeps a folder's numbered frames and its index in step from one run to the next. Open notes the
 * old frames and starts the index, Write stores pictures, Add appends rows and counts them, and
 * Finish commits the index before it deletes leftovers, so a run that stops earlier deletes none.
 * Write uses only the folder's name, which lets threads share it; Add and Finish change unguarded
 * state and belong to one thread.
 */
#include "tools/spectrel/FrameFolder.h"

#include <climits>
#include <cstdio>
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
  std::error_code failed;
  fs::create_directories(folder, failed);
  if (failed || !fs::is_directory(folder)) {
    *error = folder + ": is not a folder that can be written" + (failed ? ": " + failed.message() : "");
    return nullptr;
  }
  std::unique_ptr<FrameFolder> frames(new FrameFolder);
  frames->m_folder = folder;
  bool indexFound = false;
  std::string first;
  // increment reports an error through failed where ++ would throw; the loop then ends and the
  // check below it gives the message.
  for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed)) {
    const std::string name = it->path().filename().string();
    long long number = 0;
    if (FrameNumber(name, &number)) {
      frames->m_oldFrames.push_back(number);
      // Folder entries come in no set order, so the lowest name is picked for the message.
      if (first.empty() || name < first) first = name;
    } else if (name == IndexName) {
      indexFound = true;
    }
  }
  if (failed) {
    *error = folder + ": cannot be read: " + failed.message();
    return nullptr;
  }
  // Refused before the index is opened, so the other run's index stays as it was.
  if (!replace && (indexFound || !frames->m_oldFrames.empty())) {
    *error = folder + ": holds the frames of another run (" + (first.empty() ? IndexName : first) +
             "); --force replaces them";
    return nullptr;
  }
  frames->m_index = OutputFile::Open((fs::path(folder) / IndexName).string(), error);
  if (!frames->m_index) return nullptr;
  const std::string header = "frame,seconds,file\n";
  if (!frames->m_index->Write(header.data(), header.size(), error)) return nullptr;
  return frames;
}

std::string FrameFolder::PathOf(long long index) const { return (fs::path(m_folder) / FrameName(index)).string(); }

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
  for (long long number : m_oldFrames) {
    // With old frames 0 to 99 and 60 added, 0 to 59 have been rewritten and 60 to 99 go. This
    // relies on Add being called for 0, 1, 2 and so on without gaps.
    if (number < m_added) continue;
    std::error_code ignored;
    // A file that is already gone makes remove return false without an error, which is fine here.
    if (!fs::remove(PathOf(number), ignored) && ignored) {
      *error = PathOf(number) + ": cannot be removed: " + ignored.message();
      return false;
    }
  }
  return true;
}
