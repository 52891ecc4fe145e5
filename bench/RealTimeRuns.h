// What the benchmarks that run in real time share: the length of a run taken from the command
// line, processor time as a share of one core, the median over repeated runs, and the load
// average printed beside the figures (the share depends on how busy the machine is).
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace realtime {

// Takes "--seconds=S" (a positive number; anything else keeps the fallback) out of the arguments
// and returns S; the other arguments are left in rest, for the benchmark library.
inline double TakeSecondsFlag(int argc, char** argv, double fallback, std::vector<char*>* rest) {
  double seconds = fallback;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
      const double s = std::atof(argv[i] + 10);
      seconds = s > 0 ? s : fallback;
    } else {
      rest->push_back(argv[i]);
    }
  }
  return seconds;
}

// Processor time, user and system, and context switches, voluntary and involuntary, of the
// process (RUSAGE_SELF) or of the calling thread (RUSAGE_THREAD).
struct Usage {
  double cpu = 0;
  long switches = 0;
};

inline Usage UsageOf(int who) {
  rusage u{};
  getrusage(who, &u);
  Usage r;
  r.cpu = u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  r.switches = u.ru_nvcsw + u.ru_nivcsw;
  return r;
}

// The median of the values kept under name, or −1 when there are none.
inline double MedianOf(const std::multimap<std::string, double>& runs, const std::string& name) {
  std::vector<double> v;
  auto range = runs.equal_range(name);
  for (auto i = range.first; i != range.second; ++i) v.push_back(i->second);
  if (v.empty()) return -1.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace realtime
