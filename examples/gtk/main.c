/* spectrel-gtk: a GTK 4 window with a live SpectrelArea and the readout under the pointer in a
 * status line below it.
 *
 *   spectrel-gtk [--mode MODE] [--tone HZ]             a stereo tone, fed at the pace it plays
 *   arecord -f S16_LE -c 2 -r 44100 | spectrel-gtk -   what the sound card captures, as it comes
 *
 * MODE is analog, linear, log, fire, glass or kryptonite. --rate and --channels describe the raw
 * input (44100 and 2 by default). --report prints the window, the area's place in it and the
 * status line on standard output whenever they change, for tests.
 */
#include <gdk/x11/gdkx.h>
#include <glib-unix.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "spectrel-area.h"

static const char* const Modes[SPECTREL_MODE_COUNT] = {"analog", "linear", "log", "fire", "glass", "kryptonite"};

typedef struct {
  int mode, rate, channels;
  double tone;
  gboolean standardInput, report;
  GtkWidget *window, *area, *status;
  gint64 start;
  long long fed;
  char partial[4];
  size_t partialBytes;
  int reported[4];
} App;

static void Report(App* app, const char* line) {
  if (!app->report) return;
  printf("%s\n", line);
  fflush(stdout);
}

static void OnEvent(void* user, spectrel* control, const spectrel_event* e) {
  (void)control;
  App* app = user;
  if (e->kind != SPECTREL_EVENT_MOUSE_MOVE) return;
  char text[80];
  if (app->mode == SPECTREL_MODE_WAVEFORM) snprintf(text, sizeof text, "sample %d, %d dB", e->x_value, e->y_value);
  else snprintf(text, sizeof text, "%d Hz, %d dB", e->x_value, e->y_value);
  gtk_label_set_text(GTK_LABEL(app->status), text);
  char line[96];
  snprintf(line, sizeof line, "status %s", text);
  Report(app, line);
}

/* A tone at the pace it plays: the frames due since the start, every 10 ms. */
static gboolean FeedTone(gpointer data) {
  App* app = data;
  const long long due = (g_get_monotonic_time() - app->start) * app->rate / 1000000;
  static int16_t samples[2 * 44100];
  size_t n = 0;
  for (; app->fed < due && n + 2 <= sizeof samples / sizeof *samples; ++app->fed) {
    const double s = sin(6.283185307179586 * app->tone * (double)app->fed / app->rate);
    samples[n++] = (int16_t)lround(16000 * s);
    if (app->channels == 2) samples[n++] = (int16_t)lround(8000 * s);
  }
  spectrel_push_s16(spectrel_area_control(app->area), samples, n / (size_t)app->channels);
  return G_SOURCE_CONTINUE;
}

/* Raw PCM from standard input as it arrives. */
static gboolean FeedInput(gint fd, GIOCondition condition, gpointer data) {
  (void)condition;
  App* app = data;
  static char chunk[16384 + 4];
  memcpy(chunk, app->partial, app->partialBytes);
  const ssize_t n = read(fd, chunk + app->partialBytes, 16384);
  if (n <= 0) return G_SOURCE_REMOVE; /* the end of the input: the picture stays */
  const size_t bytes = app->partialBytes + (size_t)n, frameBytes = 2 * (size_t)app->channels;
  const size_t frames = bytes / frameBytes;
  spectrel_push_s16(spectrel_area_control(app->area), (const int16_t*)chunk, frames);
  app->partialBytes = bytes - frames * frameBytes;
  memcpy(app->partial, chunk + frames * frameBytes, app->partialBytes);
  return G_SOURCE_CONTINUE;
}

/* Where the area lies in the window's X window, each time that changes. */
static gboolean Place(gpointer data) {
  App* app = data;
  GtkNative* native = gtk_widget_get_native(app->area);
  double x = 0, y = 0, sx = 0, sy = 0;
  if (!native || !gtk_widget_translate_coordinates(app->area, GTK_WIDGET(native), 0, 0, &x, &y))
    return G_SOURCE_CONTINUE;
  gtk_native_get_surface_transform(native, &sx, &sy);
  const int place[4] = {(int)(x + sx), (int)(y + sy), gtk_widget_get_width(app->area), gtk_widget_get_height(app->area)};
  if (memcmp(place, app->reported, sizeof place)) {
    memcpy(app->reported, place, sizeof place);
    char line[96];
    snprintf(line, sizeof line, "widget %d %d %d %d", place[0], place[1], place[2], place[3]);
    Report(app, line);
  }
  return G_SOURCE_CONTINUE;
}

static gboolean Build(App* app) {
  const char* error = NULL;
  app->area = spectrel_area_new(&error);
  if (!app->area) {
    fprintf(stderr, "spectrel-gtk: %s\n", error);
    return FALSE;
  }
  spectrel* control = spectrel_area_control(app->area);
  if (spectrel_set_mode(control, app->mode) != SPECTREL_OK ||
      spectrel_set_format(control, app->rate, app->channels) != SPECTREL_OK) {
    fprintf(stderr, "spectrel-gtk: %s\n", spectrel_errmsg());
    g_object_ref_sink(app->area);
    g_object_unref(app->area);
    return FALSE;
  }
  spectrel_area_on_event(app->area, OnEvent, app);
  gtk_widget_set_vexpand(app->area, TRUE);
  gtk_widget_set_hexpand(app->area, TRUE);

  app->status = gtk_label_new("move the pointer over the spectrum");
  gtk_label_set_xalign(GTK_LABEL(app->status), 0);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(box), app->area);
  gtk_box_append(GTK_BOX(box), app->status);
  app->window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(app->window), "Spectrel");
  gtk_window_set_child(GTK_WINDOW(app->window), box);

  if (app->standardInput) {
    g_unix_fd_add(STDIN_FILENO, G_IO_IN | G_IO_HUP, FeedInput, app);
  } else {
    app->start = g_get_monotonic_time();
    g_timeout_add(10, FeedTone, app);
  }
  gtk_window_present(GTK_WINDOW(app->window));
  if (app->report) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(app->window));
    char line[64];
    snprintf(line, sizeof line, "window %lu", (unsigned long)gdk_x11_surface_get_xid(surface));
    Report(app, line);
    g_timeout_add(50, Place, app);
  }
  return TRUE;
}

int main(int argc, char** argv) {
  App app = {.mode = SPECTREL_MODE_LOG, .rate = 44100, .channels = 2, .tone = 440};
  for (int i = 1; i < argc; ++i) {
    const char* next = i + 1 < argc ? argv[i + 1] : NULL;
    if (!strcmp(argv[i], "-")) {
      app.standardInput = TRUE;
    } else if (!strcmp(argv[i], "--report")) {
      app.report = TRUE;
    } else if (!strcmp(argv[i], "--mode") && next) {
      app.mode = -1;
      for (int m = 0; m < SPECTREL_MODE_COUNT; ++m)
        if (!strcmp(next, Modes[m])) app.mode = m;
      ++i;
    } else if (!strcmp(argv[i], "--tone") && next) {
      app.tone = atof(argv[++i]);
    } else if (!strcmp(argv[i], "--rate") && next) {
      app.rate = atoi(argv[++i]);
    } else if (!strcmp(argv[i], "--channels") && next) {
      app.channels = atoi(argv[++i]);
    } else {
      app.mode = -1;
    }
  }
  if (app.mode < 0 || app.rate < 1 || (app.channels != 1 && app.channels != 2)) {
    fputs("usage: spectrel-gtk [--mode MODE] [--tone HZ] [- [--rate HZ] [--channels N]] [--report]\n", stderr);
    return 2;
  }
  gtk_init();
  if (!Build(&app)) return 1;
  /* Until the window is closed. */
  while (g_list_model_get_n_items(gtk_window_get_toplevels()) > 0) g_main_context_iteration(NULL, TRUE);
  return 0;
}
