// A folder of numbered pictures, one per moment of a frame sequence: DIR/frame-000000.png, ...,
// and its index DIR/frames.csv ("frame,seconds,file", a row per frame, in order), which says
// which frames make the sequence and when each is shown.
//
// The sequence is written beside its place and moved there only when complete, so that a run
// that fails or is interrupted leaves the folder as it was:
//  - into a folder that does not exist, the whole folder is written under a temporary name
//    beside it (Temporaries.h) and renamed into place at the end;
//  - into a folder that exists, the frames and index are written to a temporary folder inside
//    it, then moved over the old ones, whose frames beyond the new sequence are removed; nothing
//    else in the folder is touched. A folder that holds frames or an index of another run is
//    refused unless the run may replace them.
// The moves at the end are held from interrupts; only a kill no handler sees (or a power loss)
// in those few renames can leave old and new frames mixed.
//
// Frames may be written from several threads at once; the index is kept by the thread that
// plays the timeline, in frame order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "tools/spectrel/OutputFile.h"
#include "tools/spectrel/Temporaries.h"

class FrameFolder {
 public:
  // The folder (its parents made when missing); null with a message when it cannot be written,
  // or when it holds another run's frames and replace is false.
  static std::unique_ptr<FrameFolder> Open(const std::string& folder, bool replace, std::string* error);

  const std::string& Folder() const { return m_folder; }
  // Where frame index is written until the sequence is complete.
  std::string PathOf(long long index) const;
  // Writes frame index as PNG; false with a message naming its file.
  bool Write(long long index, HBITMAP picture, std::string* error) const;
  // The same from the frame's pixels, at a PNG compression level; several threads may write
  // frames at once.
  bool Write(long long index, const GdiPixels& pixels, int level, std::string* error) const;
  // Adds the next frame to the index: frames count up from 0, seconds is when it is shown.
  bool Add(long long index, double seconds, std::string* error);
  // Completes the sequence of the frames added: the index is written and the sequence moved
  // into the folder, the old run's frames beyond it removed.
  bool Finish(std::string* error);

  // The name of the index file in the folder.
  static const char* const IndexName;

 private:
  FrameFolder() = default;
  bool MoveIntoPlace(std::string* error);

  std::string m_folder;
  Temporary m_staging;                 // where the sequence is written until it is complete
  bool m_newFolder = false;            // the staging folder becomes the folder itself
  std::unique_ptr<OutputFile> m_index;
  long long m_added = 0;
  std::vector<long long> m_oldFrames;  // the numbers of the frames found in the folder
};
