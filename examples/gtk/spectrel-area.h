/* SpectrelArea: the control as a GTK 4 widget, live, over the C API. Copy this pair into an
 * application: spectrel_area_new() gives a GtkDrawingArea that shows a live control, takes its
 * size, forwards its pointer and calls back with the control's events.
 *
 *   const char* error = NULL;
 *   GtkWidget* area = spectrel_area_new(&error);        // NULL, and why in error, on failure
 *   spectrel* control = spectrel_area_control(area);   // any call of spectrel.h
 *   spectrel_set(control, "VisType", "vtFFTFire");
 *   spectrel_push_s16(control, samples, frames);
 *
 * The control's ticks reach GLib's main loop through its descriptor (g_unix_fd_add); the area is
 * redrawn when the control's picture changes. Everything runs on the main thread.
 */
#pragma once

#include <gtk/gtk.h>
#include <spectrel.h>

/* A new area of 600 x 300 pixels; NULL with the reason in *error (error may be NULL; the text
 * stays valid for the rest of the process) when the control cannot be made. */
GtkWidget* spectrel_area_new(const char** error);
/* The area's control, valid as long as the area. */
spectrel* spectrel_area_control(GtkWidget* area);
/* Called for every event the control fires (the frequency or sample index and the level under
 * the pointer in x_value and y_value). */
void spectrel_area_on_event(GtkWidget* area, spectrel_event_fn callback, void* user);
