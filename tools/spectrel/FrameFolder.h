// A folder of numbered pictures, one per moment of a frame sequence: DIR/frame-000000.png, ...,
// and its index DIR/frames.csv ("frame,seconds,file", a row per frame, in order), which says
// which frames make the sequence and when each is shown.
//
// Each frame and the index are output files (see OutputFile.h), written whole or not at all. A
// folder that already holds frames or an index, of another run, is refused unless the run may
// replace them; the frames of the old run that the new one does not rewrite are then removed
// once the new sequence is complete, and nothing else in the folder is touched.
//
// Frames may be written from several threads at once; the index is kept by the thread that
// plays the timeline, in frame order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "tools/spectrel/OutputFile.h"

class FrameFolder {
 public:
  // The folder, made with its parents when missing; null with a message when it cannot be, or
  // when it holds another run's frames and replace is false.
  static std::unique_ptr<FrameFolder> Open(const std::string& folder, bool replace, std::string* error);

  const std::string& Folder() const { return m_folder; }
  // Where frame index goes.
  std::string PathOf(long long index) const;
  // Writes frame index as PNG; false with a message naming its file.
  bool Write(long long index, HBITMAP picture, std::string* error) const;
  // The same from the frame's pixels, at a PNG compression level; several threads may write
  // frames at once.
  bool Write(long long index, const GdiPixels& pixels, int level, std::string* error) const;
  // Adds the next frame to the index: frames count up from 0, seconds is when it is shown.
  bool Add(long long index, double seconds, std::string* error);
  // Completes the sequence of the frames added: the index is written, then the old run's frames
  // beyond them are removed.
  bool Finish(std::string* error);

  // The name of the index file in the folder.
  static const char* const IndexName;

 private:
  FrameFolder() = default;

  std::string m_folder;
  std::unique_ptr<OutputFile> m_index;
  long long m_added = 0;
  std::vector<long long> m_oldFrames;  // the numbers of the frames found in the folder
};
