#include "spectrel-area.h"

#include <glib-unix.h>

typedef struct {
  spectrel* control;
  guint source;                /* the control's descriptor in the main loop */
  cairo_surface_t* picture;    /* the control's size; drawn when its picture changes */
  gboolean stale;
} Area;

static Area* AreaOf(GtkWidget* widget) { return g_object_get_data(G_OBJECT(widget), "spectrel-area"); }

static void Free(gpointer data) {
  Area* a = data;
  if (a->source) g_source_remove(a->source);
  if (a->picture) cairo_surface_destroy(a->picture);
  spectrel_destroy(a->control);
  g_free(a);
}

static gboolean Dispatch(gint fd, GIOCondition condition, gpointer data) {
  (void)fd;
  (void)condition;
  spectrel_dispatch(((Area*)data)->control);
  return G_SOURCE_CONTINUE;
}

static void OnPicture(void* user, spectrel* control) {
  (void)control;
  GtkWidget* widget = user;
  AreaOf(widget)->stale = TRUE;
  gtk_widget_queue_draw(widget);
}

static void Draw(GtkDrawingArea* drawing, cairo_t* cr, int width, int height, gpointer data) {
  (void)drawing;
  (void)width;
  (void)height;
  Area* a = data;
  int w = 0, h = 0;
  if (spectrel_size(a->control, &w, &h) != SPECTREL_OK) return;
  if (!a->picture || cairo_image_surface_get_width(a->picture) != w || cairo_image_surface_get_height(a->picture) != h) {
    if (a->picture) cairo_surface_destroy(a->picture);
    a->picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    a->stale = TRUE;
  }
  if (a->stale) {
    /* Cairo's RGB24 is the control's BGRX: it draws straight into the surface. */
    cairo_surface_flush(a->picture);
    spectrel_draw(a->control, cairo_image_surface_get_data(a->picture), w, h,
                  (size_t)cairo_image_surface_get_stride(a->picture), SPECTREL_PIXELS_BGRX);
    cairo_surface_mark_dirty(a->picture);
    a->stale = FALSE;
  }
  cairo_set_source_surface(cr, a->picture, 0, 0);
  cairo_paint(cr);
}

static void Resize(GtkDrawingArea* drawing, int width, int height, gpointer data) {
  (void)drawing;
  Area* a = data;
  const int w = CLAMP(width, SPECTREL_MIN_WIDTH, SPECTREL_MAX_SIDE), h = CLAMP(height, SPECTREL_MIN_HEIGHT, SPECTREL_MAX_SIDE);
  spectrel_resize(a->control, w, h);
  a->stale = TRUE;
}

static void Pointer(GtkEventController* controller, int action, double x, double y) {
  Area* a = AreaOf(gtk_event_controller_get_widget(controller));
  spectrel_pointer(a->control, action, (int)x, (int)y, gtk_event_controller_get_current_event_time(controller));
}

static void Motion(GtkEventControllerMotion* motion, double x, double y, gpointer data) {
  (void)data;
  Pointer(GTK_EVENT_CONTROLLER(motion), SPECTREL_POINTER_MOVE, x, y);
}

static void Pressed(GtkGestureClick* click, int presses, double x, double y, gpointer data) {
  (void)presses;
  (void)data;
  Pointer(GTK_EVENT_CONTROLLER(click), SPECTREL_POINTER_PRESS, x, y);
}

static void Released(GtkGestureClick* click, int presses, double x, double y, gpointer data) {
  (void)presses;
  (void)data;
  Pointer(GTK_EVENT_CONTROLLER(click), SPECTREL_POINTER_RELEASE, x, y);
}

GtkWidget* spectrel_area_new(const char** error) {
  Area* a = g_new0(Area, 1);
  int fd = -1;
  if (spectrel_create(600, 300, NULL, &a->control) != SPECTREL_OK || spectrel_set_live(a->control, 1) != SPECTREL_OK ||
      spectrel_fd(a->control, &fd) != SPECTREL_OK) {
    /* The message is the thread's until its next call, which the destroy is: keep a copy. */
    if (error) *error = g_intern_string(spectrel_errmsg());
    spectrel_destroy(a->control);
    g_free(a);
    return NULL;
  }
  GtkWidget* widget = gtk_drawing_area_new();
  g_object_set_data_full(G_OBJECT(widget), "spectrel-area", a, Free);
  gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(widget), 600);
  gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(widget), 300);
  gtk_widget_set_size_request(widget, SPECTREL_MIN_WIDTH, SPECTREL_MIN_HEIGHT);
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(widget), Draw, a, NULL);
  g_signal_connect(widget, "resize", G_CALLBACK(Resize), a);
  spectrel_on_picture(a->control, OnPicture, widget);
  /* The control's ticks and repaints wait in its thread's queue until dispatched. */
  a->source = g_unix_fd_add(fd, G_IO_IN, Dispatch, a);

  GtkEventController* motion = gtk_event_controller_motion_new();
  g_signal_connect(motion, "motion", G_CALLBACK(Motion), NULL);
  gtk_widget_add_controller(widget, motion);
  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
  g_signal_connect(click, "pressed", G_CALLBACK(Pressed), NULL);
  g_signal_connect(click, "released", G_CALLBACK(Released), NULL);
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));
  return widget;
}

spectrel* spectrel_area_control(GtkWidget* area) { return AreaOf(area)->control; }

void spectrel_area_on_event(GtkWidget* area, spectrel_event_fn callback, void* user) {
  spectrel_on_event(AreaOf(area)->control, callback, user);
}
