// spectrel render: the control drawn as a container shows it, offline, into one picture, a frame
// sequence, or the events under the pointer.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tools/spectrel/AudioTimeline.h"
#include "tools/spectrel/Command.h"
#include "tools/spectrel/CommandLine.h"
#include "tools/spectrel/ControlHost.h"
#include "tools/spectrel/ControlOptions.h"
#include "tools/spectrel/FrameOutputs.h"
#include "tools/spectrel/InputOptions.h"
#include "tools/spectrel/OutputFile.h"
#include "tools/spectrel/PictureFile.h"

namespace {

const OptionGroup& RenderOwnOptions() {
  static const OptionGroup options{
      {.name = "out",
       .value = "FILE",
       .help = "the picture to write: JPEG for a name ending in .jpg or .jpeg, PNG for .png or a name without "
               "an extension (- for standard output); other extensions are refused",
       .shortName = 'o',
       .completion = Completion::Files},
      {.name = "at",
       .value = "TIME",
       .help = "the moment drawn, in seconds or as [[HH:]MM:]SS[.frac] (90, 1:30, 0:01:30.5); blocks are "
               "aligned so that one starts there (default: the end of the input)"},
      {.name = "frames",
       .value = "DIR",
       .help = "write the whole input as numbered frames DIR/frame-000000.png, ... and their index "
               "DIR/frames.csv (frame,seconds,file)",
       .completion = Completion::Folders},
      {.name = "fps", .value = "F", .help = "frames per second of a frame sequence (default 25)"},
      {.name = "force",
       .help = "let --frames replace the frames of another run in DIR; those the new run does not rewrite are "
               "removed when it is complete"},
      {.name = "probe", .value = "X,Y", .help = "print the events a press, move and release at pixel (X, Y) fire"},
  };
  return options;
}

const CommandTable& RenderTable() {
  static const CommandTable table{
      .usage = {"spectrel render [options] [INPUT] -o OUT.png|OUT.jpg",
                "spectrel render [options] [INPUT] --frames DIR [--fps F]",
                "spectrel render [options] [INPUT] --raw FILE|- [--fps F]",
                "spectrel render [options] [INPUT] --video OUT.mp4|.mkv|.webm [--fps F]",
                "spectrel render [options] [INPUT] --probe X,Y [-o OUT.png]",
                "spectrel render [options] --capture SOURCE --duration TIME ..."},
      .about = std::string(
                   "Draws the control as a container shows it, offline and the same on every run. The control is "
                   "created through its class factory, configured, activated in place once and deactivated, then "
                   "fed on audio time: a block at each block start and a refresh tick every 30 ms, the block "
                   "first when both fall together. At the chosen moment its view is drawn into a bitmap and "
                   "written as PNG or JPEG. A frame sequence (--frames, --raw, --video) is drawn frame by frame in order "
                   "and encoded and written on several threads; its bytes are the same whatever their number. "
                   "Raw frames suit another program, for example:\n"
                   "  spectrel render song.wav --raw - --fps 30 --geometry 800x400 |\n"
                   "    ffmpeg -f rawvideo -pix_fmt rgb24 -s 800x400 -r 30 -i - -i song.wav \\\n"
                   "      -pix_fmt yuv420p out.mp4\n"
                   "\n") +
               InputUsage,
      .groups = {&InputOptions(), &TimedCaptureOptions(), &AnalysisOptions(), &RenderOwnOptions(),
                 &FrameOutputOptions(), &PictureOptions()},
      .notes = "Bad input or options end with one line on standard error and exit status 2; no file is written "
               "then, and a file that was there is left as it was.",
      .operands = Completion::Files,
  };
  return table;
}

// Applies only to frame sequences; without one the timeline's frame rate stays unset.
constexpr double DefaultFps = 25.0;
constexpr double MaxFps = 1000.0;

// What a render run is asked to do.
struct RenderRequest {
  std::optional<std::string> out;  // one picture
  PictureFormat format = PictureFormat::Png;
  FrameOutputRequest sequence;     // a frame sequence: pictures, raw frames or a video
  // A pixel inside the control, checked against its width and height before it is stored.
  std::optional<std::pair<int, int>> probe;
  TimelineRequest timeline;
  long long blockFrames = 0;  // 0: the analysis size
  ControlSettings control;
};

// ---- step 1: what to produce, and the control's settings

bool ReadRenderRequest(const ParsedArguments& parsed, RenderRequest* r, std::string* error) {
  r->out = parsed.Value("out");
  if (!ReadFrameOutputRequest(parsed, &r->sequence, error)) return false;
  const bool frames = r->sequence.kind != FrameOutputRequest::Kind::None;
  const std::string sequence = parsed.Has("frames") ? "--frames" : parsed.Has("raw") ? "--raw" : "--video";
  auto refuse = [error](const std::string& message) {
    *error = message;
    return false;
  };
  if (!r->out && !frames && !parsed.Has("probe"))
    return refuse("-o: an output file is needed (or --frames, --raw, --video, --probe)");
  if (frames && r->out) return refuse(sequence + ": writes frames, not one picture; leave out -o");
  if (frames && parsed.Has("at")) return refuse("--at: " + sequence + " covers the whole input");
  if (frames && parsed.Has("probe")) return refuse("--probe: cannot be combined with " + sequence);
  if (parsed.Has("fps") && !frames) return refuse("--fps: only applies to --frames, --raw and --video");
  if (r->out && !PictureFormatFor(*r->out, &r->format, error)) return false;
  const bool png = (r->out && r->format == PictureFormat::Png) || r->sequence.kind == FrameOutputRequest::Kind::Pictures;
  if (parsed.Has("png-level") && !png) return refuse("--png-level: only applies to PNG pictures");
  if (parsed.Has("force") && r->sequence.kind != FrameOutputRequest::Kind::Pictures)
    return refuse("--force: only applies to --frames DIR");
  r->sequence.replace = parsed.Has("force");
  if (parsed.Has("probe") && r->out == "-") return refuse("-o: standard output carries the --probe events");
  if (auto at = parsed.Value("at")) {
    double seconds = 0;
    if (!ParseTime("at", *at, &seconds, error)) return false;
    r->timeline.at = seconds;
  }
  if (frames) {
    double fps = DefaultFps;
    if (auto f = parsed.Value("fps")) {
      if (!ParseNonNegativeReal("fps", *f, &fps, error)) return false;
      if (fps <= 0 || fps > MaxFps) {
        *error = "--fps: " + *f + " frames a second is not a rate the tool takes: above 0, at most 1000";
        return false;
      }
    }
    r->timeline.framesPerSecond = fps;
  }
  if (!ReadControlSettings(parsed, &r->control, error)) return false;
  if (auto p = parsed.Value("probe")) {
    long long x = 0, y = 0;
    if (!ParseNumberPair("probe", *p, ',', -32768, 32767, &x, &y, error)) return false;
    if (x < 0 || y < 0 || x >= r->control.width || y >= r->control.height) {
      *error = "--probe: " + *p + " lies outside the " + std::to_string(r->control.width) + "x" +
               std::to_string(r->control.height) + " control";
      return false;
    }
    r->probe = {static_cast<int>(x), static_cast<int>(y)};
  }
  return true;
}

// ---- step 2: the control, configured as a host would, then activated once

bool SetUpControl(ControlHost& host, const RenderRequest& r, const AudioSource& source,
                  std::vector<std::string>* events, std::string* error) {
  // The control has to exist before it can take the format and the settings, and the settings are
  // in place before it is activated or probed.
  if (!host.Create(r.control.width, r.control.height, error)) return false;
  host.SetFormat(source.Rate(), source.Channels());
  if (!ApplyControlSettings(r.control, host.Control(), error)) return false;
  // A probe takes the place of the plain activation and fills events; without one events stays
  // empty.
  return r.probe ? host.ProbePointer(r.probe->first, r.probe->second, events, error) : host.ActivateOnce(error);
}

// Shows how far a frame sequence has got, on one line of a terminal.
class Progress {
 public:
  // Shown only when standard error is a terminal, so that logs and pipes don't fill with carriage
  // returns.
  explicit Progress(long long total) : m_total(total), m_shown(isatty(STDERR_FILENO) != 0) {}
  ~Progress() {
    // Ends the line that Update keeps rewriting, also when the run fails, so that an error message
    // starts on a line of its own.
    if (m_shown && m_drawn) std::fputc('\n', stderr);
  }
  void Update(long long done) {
    if (!m_shown) return;
    constexpr int Width = 40;
    if (m_total > 0) {
      // Multiplied before dividing, since done / total in whole numbers would be 0 until the end.
      // With 30 of 120 frames done, 30 * 40 / 120 gives 10 marks, followed by 30 dots and 25%.
      const long long filled = done * Width / m_total;
      std::string bar(static_cast<std::size_t>(filled), '#');
      bar.resize(Width, '.');
      std::fprintf(stderr, "\rrendering [%s] %3lld%%  frame %lld/%lld", bar.c_str(), done * 100 / m_total, done, m_total);
    } else {
      std::fprintf(stderr, "\rrendering frame %lld", done);
    }
    // The text ends without a newline, so it is flushed explicitly.
    std::fflush(stderr);
    m_drawn = true;
  }

 private:
  long long m_total;
  bool m_shown;
  bool m_drawn = false;
};

// ---- step 3: audio time, with a picture drawn at each moment

// The picture of the one moment, kept until it is written.
class LastPicture {
 public:
  // The class owns the bitmap it holds: Reset deletes the previous one before taking the next, and
  // the destructor deletes the last.
  ~LastPicture() { Reset(nullptr); }
  void Reset(HBITMAP picture) {
    if (m_picture) DeleteObject(m_picture);
    m_picture = picture;
  }
  HBITMAP Get() const { return m_picture; }

 private:
  HBITMAP m_picture = nullptr;
};

// Feeds the source to the control along the timeline and draws at each moment it reports. With
// frames the pictures go to that output; without, the drawn one is left in picture for the caller
// to write.
bool Play(ControlHost& host, const RenderRequest& r, AudioSource& source, FrameOutput* frames,
          LastPicture* picture, std::string* error) {
  TimelineRequest timeline = r.timeline;
  LONG n = 0;
  host.Control()->get_WindowArraySize(&n);
  // Without a block size from the input options, a block is as long as the control's analysis
  // window. It is asked for here, after the settings were applied, because they may have changed
  // it.
  timeline.blockFrames = r.blockFrames > 0 ? r.blockFrames : n;
  // -1 stands for a total that isn't known, as when the source can't tell its length; the progress
  // then counts frames without a bar or a percentage.
  const long long frameTotal =
      frames && source.Frames() >= 0 ? FrameCount(source.Frames(), source.Rate(), *timeline.framesPerSecond) : -1;
  Progress progress(frameTotal);
  const int channels = source.Channels();
  TimelineEvents play;
  // The callbacks capture locals by reference, so play must not outlive this function;
  // PlayTimeline uses it only within the call below.
  play.block = [&](const std::int16_t* samples, long long count) { host.SendBlock(samples, count, channels); };
  play.tick = [&] { host.Tick(); };
  play.moment = [&](long long index, double seconds, std::string* message) {
    if (frames) {
      // Drawn here, in order, into a frame of the output's own; encoded and written by its workers.
      if (!frames->Frame(index, seconds, host.Container(), message)) return false;
      // Counts what the output has finished, not the index just drawn, which may be ahead of the
      // workers.
      progress.Update(frames->Finished());
      return true;
    }
    HBITMAP drawn = host.Draw(message);
    // Draw has already put its reason in message, and returning false ends the timeline.
    if (!drawn) return false;
    picture->Reset(drawn);
    return true;
  };
  long long moments = 0;
  if (!PlayTimeline(timeline, source, play, &moments, error)) return false;
  if (frames) {
    // Frames handed over may still be waiting for the workers, and their errors surface here, so
    // the run succeeds only if this does.
    if (!frames->Finish(error)) return false;
    progress.Update(frames->Finished());
  }
  return true;
}

// ---- the command

bool RunRender(const ParsedArguments& parsed, std::string* error) {
  RenderRequest request;
  if (!ReadRenderRequest(parsed, &request, error)) return false;
  InputSettings input;
  std::unique_ptr<AudioSource> source;
  std::string name;
  if (!OpenInput(parsed, &input, &source, &name, error)) return false;
  request.blockFrames = input.blockFrames;

  ControlHost host(request.control.dpi);
  std::vector<std::string> events;
  if (!SetUpControl(host, request, *source, &events, error)) return false;

  // Outputs are opened before the input is played, so that a path that cannot be written is
  // reported at once rather than after the work; a run that fails drops them.
  std::unique_ptr<OutputFile> out;
  if (request.out && !(out = OutputFile::Open(*request.out, error))) return false;
  std::unique_ptr<FrameOutput> frames;
  if (request.sequence.kind != FrameOutputRequest::Kind::None) {
    frames = FrameOutput::Open(request.sequence, request.control.width, request.control.height,
                               *request.timeline.framesPerSecond, source->Rate(), source->Channels(), error);
    if (!frames) return false;
    // A video keeps the input's sound as the timeline reads it.
    if (frames->WantsSound()) source = TapSound(std::move(source), *frames);
  }

  LastPicture picture;
  if (!Play(host, request, *source, frames.get(), &picture, error)) {
    *error = AboutInput(name, *error);
    return false;
  }
  if (out && picture.Get() &&
      !(WritePicture(picture.Get(), request.format, *out, error, request.sequence.pngLevel) && out->Commit(error)))
    return false;
  for (const std::string& line : events) std::printf("%s\n", line.c_str());
  return true;
}

const CommandRegistration Render{
    {"render", "draw the control showing audio into a picture, or a frame sequence", RunRender, RenderTable}};

}  // namespace
