#include "tools/spectrel/FrameOutputs.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "OndrelSpectrel2Pictures.h"
#include "tools/container/Container.h"
#include "tools/spectrel/AutomationText.h"
#include "tools/spectrel/FrameFolder.h"
#include "tools/spectrel/FramePipeline.h"
#include "tools/spectrel/OutputFile.h"
#include "tools/spectrel/VideoModule.h"

namespace {

// The upper end of --jobs, small enough for the number to fit an int.
constexpr long long MaxJobs = 1024;

// The fastest worker count for each output, as bench/tools/frame-jobs measures it (800 x 400 and
// 1920 x 1080, 15 cores), each worker drawing the frames it encodes. PNG frames: one worker per
// core, as deflating is most of the work. Raw frames: eight, past which the ordered writing of
// the packed frames is what waits. A video: two, which keep the colour conversion ahead of the
// encoder; more only compete with the encoder's own threads.
int DefaultJobs(FrameOutputRequest::Kind kind) {
  switch (kind) {
    case FrameOutputRequest::Kind::Raw:
      return std::min(8, FramePipeline::DefaultJobs());
    case FrameOutputRequest::Kind::Video:
      return std::min(2, FramePipeline::DefaultJobs());
    case FrameOutputRequest::Kind::None:
    case FrameOutputRequest::Kind::Pictures:
      break;
  }
  return FramePipeline::DefaultJobs();
}

// Each frame a PNG file of its own, written whole by whichever worker encodes it.
class PictureSink final : public FrameSink {
 public:
  PictureSink(const FrameFolder& folder, int level) : m_folder(folder), m_level(level) {}
  bool Ordered() const override { return false; }
  bool Prepare(long long index, const GdiPixels& pixels, std::unique_ptr<FrameScratch>&, std::string* error) override {
    return m_folder.Write(index, pixels, m_level, error);
  }

 private:
  const FrameFolder& m_folder;
  const int m_level;
};

// One row of 0x00RRGGBB pixels as R, G, B bytes.
#if defined(__x86_64__) || defined(__i386__)
// Four pixels at a time, their bytes picked into place; each store writes four bytes past its
// twelve, which the next store overwrites, so the loop stops while two pixels remain.
__attribute__((target("ssse3"))) int PackRgb24Ssse3(const std::uint32_t* row, int width, std::uint8_t* out) {
  // A pixel lies in memory as B, G, R, 0, so bytes 2, 1, 0 give R, G, B. An index of -1 yields a
  // zero byte.
  const __m128i pick = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  int x = 0;
  // For a width of 10 the loop runs at x = 0 and 4; the second store covers bytes 12 to 27 of the
  // row's 30. It returns 8 and leaves two pixels to the caller. Below a width of 6 it does nothing
  // and returns 0.
  for (; x + 6 <= width; x += 4, out += 12)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), pick));
  return x;
}
#endif

void PackRgb24(const std::uint32_t* row, int width, std::uint8_t* out) {
  int x = 0;
#if defined(__x86_64__) || defined(__i386__)
  // Asked once per process. Only the function above is built for SSSE3, so its call has to stay
  // behind this test.
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) {
    x = PackRgb24Ssse3(row, width, out);
    out += 3 * x;
  }
#endif
  // Takes the pixels the fast path left over, or the whole row without it.
  for (; x < width; ++x, out += 3) {
    const std::uint32_t v = row[x];
    out[0] = static_cast<std::uint8_t>(v >> 16);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v);
  }
}

// A frame's bytes as they are written.
struct FrameBytes final : FrameScratch {
  std::vector<std::uint8_t> bytes;
};

// rgb24 rows, top to bottom, frame after frame: what FFmpeg reads as -f rawvideo -pix_fmt rgb24.
// The frame is packed where it was encoded; only the writing is in order.
class RawSink final : public FrameSink {
 public:
  explicit RawSink(OutputFile& out) : m_out(out) {}
  bool Ordered() const override { return true; }
  bool Prepare(long long, const GdiPixels& px, std::unique_ptr<FrameScratch>& scratch, std::string*) override {
    if (!scratch) scratch = std::make_unique<FrameBytes>();
    std::vector<std::uint8_t>& bytes = static_cast<FrameBytes&>(*scratch).bytes;
    bytes.resize(static_cast<std::size_t>(px.width) * px.height * 3);
    for (int y = 0; y < px.height; ++y)
      PackRgb24(px.bits + static_cast<std::ptrdiff_t>(y) * px.stride, px.width,
                bytes.data() + static_cast<std::size_t>(y) * px.width * 3);
    return true;
  }
  bool Deliver(long long, FrameScratch* scratch, std::string* error) override {
    const std::vector<std::uint8_t>& bytes = static_cast<FrameBytes*>(scratch)->bytes;
    return m_out.Write(bytes.data(), bytes.size(), error);
  }

 private:
  OutputFile& m_out;
};

// A frame converted for the video's encoder.
struct FramePicture final : FrameScratch {
  std::unique_ptr<VideoPicture> picture;
};

// The frames into the video's encoder, in order; the encoder keeps threads of its own. Each frame
// is converted to the encoder's colours where it was encoded, so that the ordered step only
// hands it over.
class VideoSink final : public FrameSink {
 public:
  explicit VideoSink(VideoWriter& video) : m_video(video) {}
  bool Ordered() const override { return true; }
  bool Prepare(long long, const GdiPixels& px, std::unique_ptr<FrameScratch>& scratch, std::string* error) override {
    if (!scratch) {
      auto made = std::make_unique<FramePicture>();
      if (!(made->picture = m_video.NewPicture(error))) return false;
      scratch = std::move(made);
    }
    return static_cast<FramePicture&>(*scratch).picture->Convert(px.bits, px.stride, error);
  }
  bool Deliver(long long, FrameScratch* scratch, std::string* error) override {
    return m_video.AddPicture(*static_cast<FramePicture*>(scratch)->picture, error);
  }

 private:
  VideoWriter& m_video;
};

// A picture of the control, drawn by whichever worker encodes its frame.
class PictureDrawing final : public FrameDrawing {
 public:
  explicit PictureDrawing(ComPtr<ISpectrel2Picture> picture) : m_picture(std::move(picture)) {}
  bool Draw(HDC dc, int, int, std::string* error) override {
    const HRESULT hr = m_picture->Draw(dc, 0, 0);
    if (SUCCEEDED(hr)) return true;
    *error = "the view cannot be drawn (" + HexStatus(hr) + ")";
    return false;
  }

 private:
  ComPtr<ISpectrel2Picture> m_picture;
};

class PipelinedOutput final : public FrameOutput {
 public:
  bool Frame(long long index, double seconds, SpectrelContainer& container, std::string* error) override {
    if (!m_askedForPictures) {
      m_askedForPictures = true;
      container.Control()->QueryInterface(IID_ISpectrel2Pictures, OutVoid(m_pictures));
    }
    // The folder's index lists the frames in order, as they are taken.
    if (m_pictures) return Picture(index, error) && (!m_folder || m_folder->Add(index, seconds, error));
    // A control without pictures is drawn here, into the frame's slot.
    FramePipeline::Slot* slot = m_pipeline->Next(error);
    if (!slot) return false;
    const HRESULT hr = container.DrawView(slot->dc, RECT{0, 0, m_width, m_height});
    if (FAILED(hr)) {
      m_pipeline->Return(slot);
      *error = "the view cannot be drawn (" + HexStatus(hr) + ")";
      return false;
    }
    return m_pipeline->Submit(slot, index, error) && (!m_folder || m_folder->Add(index, seconds, error));
  }
  // The control's picture of this moment, handed to the workers to draw.
  bool Picture(long long index, std::string* error) {
    ComPtr<ISpectrel2Picture> picture;
    const HRESULT hr = m_pictures->TakePicture(m_width, m_height, picture.GetAddressOf());
    if (FAILED(hr)) {
      *error = "the view cannot be drawn (" + HexStatus(hr) + ")";
      return false;
    }
    return m_pipeline->Submit(index, std::make_unique<PictureDrawing>(std::move(picture)), error);
  }
  bool Sound(const std::int16_t* samples, long long frames, std::string* error) override {
    return !m_video || m_video->AddSound(samples, frames, error);
  }
  bool Finish(std::string* error) override {
    if (!m_pipeline->Finish(error)) return false;
    if (m_folder && !m_folder->Finish(error)) return false;
    if (m_video && !m_video->Finish(error)) return false;
    return !m_out || m_out->Commit(error);
  }
  long long Finished() const override { return m_pipeline->Finished(); }
  bool WantsSound() const override { return m_video != nullptr; }

  int m_width = 0, m_height = 0;
  bool m_askedForPictures = false;
  ComPtr<ISpectrel2Pictures> m_pictures;  // the control's, when it hands out pictures
  std::unique_ptr<FrameFolder> m_folder;
  std::unique_ptr<OutputFile> m_out;
  std::unique_ptr<OutputFileVideo> m_videoOut;
  std::unique_ptr<VideoWriter> m_video;
  std::unique_ptr<FrameSink> m_sink;
  std::unique_ptr<FramePipeline> m_pipeline;  // last: its workers go before what they use
};

// Passes a source's audio on unchanged and hands the same samples to the output as they are read.
// The sound therefore enters the video once, in reading order, and only as far as someone reads.
class SoundTap final : public AudioSource {
 public:
  SoundTap(std::unique_ptr<AudioSource> source, FrameOutput& output) : m_source(std::move(source)), m_output(output) {}
  int Rate() const override { return m_source->Rate(); }
  int Channels() const override { return m_source->Channels(); }
  long long Frames() const override { return m_source->Frames(); }
  long long Read(std::int16_t* out, long long frames, std::string* error) override {
    const long long got = m_source->Read(out, frames, error);
    // A failure of the output becomes a read error, with its message already in error. The
    // source's own end or error passes through as it came.
    if (got > 0 && !m_output.Sound(out, got, error)) return -1;
    return got;
  }

 private:
  std::unique_ptr<AudioSource> m_source;
  FrameOutput& m_output;
};

}  // namespace

const OptionGroup& FrameOutputOptions() {
  static const OptionGroup options{
      {.name = "raw",
       .value = "FILE",
       .help = "write the frames as raw RGB (rgb24) back to back, rows top down, into FILE, or - for standard "
               "output (so does --frames\u00A0-)",
       .completion = Completion::Files},
      {.name = "video",
       .value = "OUT",
       .help = "write the frames as a video with the input's sound: OUT.mp4 (H.264, AAC), OUT.mkv (H.264, FLAC) "
               "or OUT.webm (VP9, Opus); a free codec stands in where H.264 is missing; odd sizes gain a column "
               "or row",
       .completion = Completion::Files},
      {.name = "jobs",
       .value = "N",
       .help = "draw, encode and write frames on N threads (default: the fastest for the output: one per core "
               "for PNG frames, eight for raw frames, two for a video)"},
      {.name = "png-level",
       .value = "L",
       .help = "PNG compression, 0 (stored) to 9 (smallest, slowest); default 1",
       .completion = Completion::Words,
       .words = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
  };
  return options;
}

bool ReadFrameOutputRequest(const ParsedArguments& parsed, FrameOutputRequest* r, std::string* error) {
  *r = FrameOutputRequest{};
  const char* chosen = nullptr;
  // A second option is refused by name: with --frames and --video both given, the message names
  // --video, whatever their order on the command line.
  for (const char* option : {"frames", "raw", "video"}) {
    auto value = parsed.Value(option);
    if (!value) continue;
    if (chosen) {
      *error = std::string("--") + option + ": only one of --frames, --raw and --video can be written";
      return false;
    }
    chosen = option;
    r->path = *value;
    const std::string name = option;
    // --frames with - becomes raw output, while --video with - stays a video and goes on to the
    // check of its name.
    r->kind = name == "video"                        ? FrameOutputRequest::Kind::Video
              : name == "raw" || *value == "-" ? FrameOutputRequest::Kind::Raw
                                               : FrameOutputRequest::Kind::Pictures;
  }
  // Checked here, before any file is opened.
  if (r->kind == FrameOutputRequest::Kind::Video && !VideoContainerOf(r->path)) {
    *error = "--video: " + r->path + " is not a name ending in .mp4, .mkv or .webm";
    return false;
  }
  if (auto jobs = parsed.Value("jobs")) {
    if (!chosen) {
      *error = "--jobs: only applies to --frames, --raw and --video";
      return false;
    }
    long long n = 0;
    if (!ParseWholeNumber("jobs", *jobs, 1, MaxJobs, &n, error)) return false;
    r->jobs = static_cast<int>(n);
  }
  // Refused for raw and video only; with no frame output chosen it is accepted, unlike --jobs.
  if (auto level = parsed.Value("png-level")) {
    if (r->kind == FrameOutputRequest::Kind::Raw || r->kind == FrameOutputRequest::Kind::Video) {
      *error = "--png-level: only applies to PNG pictures";
      return false;
    }
    long long n = 0;
    if (!ParseWholeNumber("png-level", *level, 0, 9, &n, error)) return false;
    r->pngLevel = static_cast<int>(n);
  }
  return true;
}

std::unique_ptr<FrameOutput> FrameOutput::Open(const FrameOutputRequest& r, int width, int height,
                                               double framesPerSecond, int sampleRate, int channels,
                                               std::string* error) {
  auto output = std::make_unique<PipelinedOutput>();
  output->m_width = width;
  output->m_height = height;
  switch (r.kind) {
    case FrameOutputRequest::Kind::None:
      *error = "no frame output was asked for";
      return nullptr;
    case FrameOutputRequest::Kind::Pictures:
      if (!(output->m_folder = FrameFolder::Open(r.path, r.replace, error))) return nullptr;
      output->m_sink = std::make_unique<PictureSink>(*output->m_folder, r.pngLevel);
      break;
    case FrameOutputRequest::Kind::Raw:
    case FrameOutputRequest::Kind::Video:
      if (!(output->m_out = OutputFile::Open(r.path, error))) return nullptr;
      if (r.kind == FrameOutputRequest::Kind::Raw) {
        output->m_sink = std::make_unique<RawSink>(*output->m_out);
      } else {
        VideoSettings video;
        video.name = r.path;
        video.width = width;
        video.height = height;
        video.framesPerSecond = framesPerSecond;
        video.sampleRate = sampleRate;
        video.channels = channels;
        output->m_videoOut = std::make_unique<OutputFileVideo>(*output->m_out);
        if (!(output->m_video = OpenVideoWriter(video, *output->m_videoOut, error))) return nullptr;
        output->m_sink = std::make_unique<VideoSink>(*output->m_video);
      }
      break;
  }
  output->m_pipeline = std::make_unique<FramePipeline>(*output->m_sink, width, height,
                                                       r.jobs > 0 ? r.jobs : DefaultJobs(r.kind));
  return output;
}

// Takes over the source but only refers to the output, which must outlive the returned source.
std::unique_ptr<AudioSource> TapSound(std::unique_ptr<AudioSource> source, FrameOutput& output) {
  return std::make_unique<SoundTap>(std::move(source), output);
}
