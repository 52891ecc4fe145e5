#include "tools/spectrel/LevelsHost.h"

#include "tools/container/ControlLevels.h"
#include "tools/spectrel/AudioTimeline.h"
#include "tools/spectrel/ControlHost.h"

bool DriveLevels(const LevelsRequest& request, AudioSource& source, LevelsResult* result, std::string* error) {
  // The levels do not depend on the control's size: it has the render command's default.
  ControlHost host(request.control.dpi);
  if (!host.Create(request.control.width, request.control.height, error)) return false;
  if (!host.ReadsLevels()) {
    *error = "the control from " + host.Module() + " has no levels interface (--module PATH names another)";
    return false;
  }
  ISpectrel2* control = host.Control();
  const int channels = source.Channels();
  host.SetFormat(source.Rate(), channels);
  ControlSettings settings = request.control;
  settings.mode = vtFFTNormal;
  if (!ApplyControlSettings(settings, control, error)) return false;
  if (!host.ActivateOnce(error)) return false;

  LONG n = 0;
  control->get_WindowArraySize(&n);
  TimelineRequest timeline;
  timeline.blockFrames = request.blockFrames > 0 ? request.blockFrames : n;
  timeline.at = request.at;
  TimelineEvents events;
  events.block = [&](const std::int16_t* samples, long long frames) { host.SendBlock(samples, frames, channels); };
  events.tick = [&] { host.Tick(); };
  events.moment = [&](long long, double, std::string* failure) {
    ControlLevels levels;
    if (!host.ReadLevels(&levels, failure)) return false;
    result->leftShown = std::move(levels.shown[0]);
    result->rightShown = channels == 2 ? std::move(levels.shown[1]) : std::vector<float>{};
    result->left = std::move(levels.latest[0]);
    result->right = channels == 2 ? std::move(levels.latest[1]) : std::vector<float>{};
    return true;
  };
  long long moments = 0;
  if (!PlayTimeline(timeline, source, events, &moments, error)) return false;

  LONG rate = 0;
  control->get_ArrayFrequency(&rate);
  result->analysisSize = n;
  result->rate = rate;
  result->channels = channels;
  return true;
}
