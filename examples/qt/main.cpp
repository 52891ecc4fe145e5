// spectrel-qt: a Qt 6 window with a live SpectrelWidget and the readout under the pointer in its
// status bar.
//
//   spectrel-qt [--mode MODE] [--tone HZ]             a stereo tone, fed at the pace it plays
//   arecord -f S16_LE -c 2 -r 44100 | spectrel-qt -   what the sound card captures, as it comes
//
// MODE is analog, linear, log, fire, glass or kryptonite. --rate and --channels describe the raw
// input (44100 and 2 by default). --report prints the window, the widget's place in it and the
// status line on standard output whenever they change, for tests.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "SpectrelWidget.h"

namespace {

const char* const Modes[SPECTREL_MODE_COUNT] = {"analog", "linear", "log", "fire", "glass", "kryptonite"};

struct Options {
  int mode = SPECTREL_MODE_LOG;
  double tone = 440;
  bool standardInput = false;
  int rate = 44100;
  int channels = 2;
  bool report = false;
};

bool Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!std::strcmp(a, "-")) {
      o->standardInput = true;
    } else if (!std::strcmp(a, "--report")) {
      o->report = true;
    } else if (!std::strcmp(a, "--mode") && next) {
      o->mode = -1;
      for (int m = 0; m < SPECTREL_MODE_COUNT; ++m)
        if (!std::strcmp(next, Modes[m])) o->mode = m;
      if (o->mode < 0) return false;
      ++i;
    } else if (!std::strcmp(a, "--tone") && next) {
      o->tone = std::atof(argv[++i]);
    } else if (!std::strcmp(a, "--rate") && next) {
      o->rate = std::atoi(argv[++i]);
    } else if (!std::strcmp(a, "--channels") && next) {
      o->channels = std::atoi(argv[++i]);
    } else {
      return false;
    }
  }
  return true;
}

// What lies under the pointer, as the status bar says it.
QString Readout(int mode, int xValue, int yValue) {
  if (mode == SPECTREL_MODE_WAVEFORM) return QString("sample %1, %2 dB").arg(xValue).arg(yValue);
  return QString("%1 Hz, %2 dB").arg(xValue).arg(yValue);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::fputs("usage: spectrel-qt [--mode MODE] [--tone HZ] [- [--rate HZ] [--channels N]] [--report]\n", stderr);
    return 2;
  }
  QMainWindow window;
  window.setWindowTitle("Spectrel");
  auto* widget = new SpectrelWidget(&window);
  window.setCentralWidget(widget);
  spectrel* control = widget->control();
  if (!control || spectrel_set_mode(control, options.mode) != SPECTREL_OK ||
      spectrel_set_format(control, options.rate, options.channels) != SPECTREL_OK) {
    std::fprintf(stderr, "spectrel-qt: %s\n",
                 control ? spectrel_errmsg() : widget->error().toUtf8().constData());
    return 1;
  }
  window.statusBar()->showMessage("move the pointer over the spectrum");
  QObject::connect(widget, &SpectrelWidget::pointerEvent, &window, [&](int kind, int, int, int xValue, int yValue) {
    if (kind == SPECTREL_EVENT_MOUSE_MOVE) window.statusBar()->showMessage(Readout(options.mode, xValue, yValue));
  });

  // The sound: raw PCM from standard input as it arrives, or a tone at the pace it plays.
  std::vector<int16_t> samples;
  std::vector<char> partial;
  QElapsedTimer clock;
  long long fed = 0;
  QTimer tone;
  QSocketNotifier* input = nullptr;
  if (options.standardInput) {
    input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &window);
    QObject::connect(input, &QSocketNotifier::activated, &window, [&] {
      char chunk[16384];
      const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
      if (n <= 0) {
        input->setEnabled(false);  // the end of the input: the picture stays
        return;
      }
      partial.insert(partial.end(), chunk, chunk + n);
      const size_t frameBytes = 2 * static_cast<size_t>(options.channels);
      const size_t frames = partial.size() / frameBytes;
      samples.resize(frames * options.channels);
      std::memcpy(samples.data(), partial.data(), frames * frameBytes);
      partial.erase(partial.begin(), partial.begin() + static_cast<std::ptrdiff_t>(frames * frameBytes));
      widget->push(samples.data(), frames);
    });
  } else {
    clock.start();
    QObject::connect(&tone, &QTimer::timeout, &window, [&] {
      const long long due = clock.elapsed() * options.rate / 1000;
      samples.clear();
      for (; fed < due; ++fed) {
        const double s = std::sin(6.283185307179586 * options.tone * static_cast<double>(fed) / options.rate);
        samples.push_back(static_cast<int16_t>(std::lround(16000 * s)));
        if (options.channels == 2) samples.push_back(static_cast<int16_t>(std::lround(8000 * s)));
      }
      widget->push(samples.data(), samples.size() / options.channels);
    });
    tone.start(10);
  }

  if (options.report) {
    // Where the widget lies in the window, each time that changes, and the status line.
    auto place = [&] {
      const QPoint at = widget->mapTo(&window, QPoint(0, 0));
      std::printf("widget %d %d %d %d\n", at.x(), at.y(), widget->width(), widget->height());
      std::fflush(stdout);
    };
    QObject::connect(window.statusBar(), &QStatusBar::messageChanged, &window, [](const QString& text) {
      std::printf("status %s\n", text.toUtf8().constData());
      std::fflush(stdout);
    });
    struct Watcher : QObject {
      std::function<void()> changed;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize || e->type() == QEvent::Move) changed();
        return false;
      }
    };
    auto* watcher = new Watcher;
    watcher->setParent(&window);
    watcher->changed = place;
    widget->installEventFilter(watcher);
    window.show();
    std::printf("window %llu\n", static_cast<unsigned long long>(window.winId()));
    place();
  } else {
    window.show();
  }
  return app.exec();
}
