/*
 * spectrel.h: the OndrelSpectrel2 audio visualisation control for programs written in C, or in
 * any language that calls C.
 *
 * A control is an opaque handle. Push 16-bit or float PCM into it; it analyses the sound and
 * draws the waveform or the spectrum (a line over a linear or logarithmic axis, or bars in one of
 * three gradients) with a grid, two labelled scales and a border into a pixel buffer of yours,
 * reports the levels it computed and shows, and turns pointer input into events carrying the
 * frequency (or sample index) and level under the pointer.
 *
 *   spectrel* control = NULL;
 *   if (spectrel_create(800, 400, NULL, &control) != SPECTREL_OK) {
 *     fprintf(stderr, "%s\n", spectrel_errmsg());
 *     return 1;
 *   }
 *   spectrel_set(control, "VisType", "vtFFTFire");
 *   spectrel_set_format(control, 48000, 2);
 *   spectrel_push_s16(control, samples, frames);       // interleaved, left first
 *   spectrel_advance(control, 2, 1);                   // audio time: two seconds in
 *   spectrel_draw(control, pixels, 800, 400, 800 * 4, SPECTREL_PIXELS_BGRX);
 *   spectrel_destroy(control);
 *
 * Status codes. Every call that can fail returns SPECTREL_OK (0) or one of the codes below, and
 * then changes nothing unless its description says otherwise. spectrel_errmsg() gives one line
 * about the last call the calling thread made. No call throws, aborts the process or writes to
 * the standard streams, whatever its arguments.
 *
 * Threads. A control belongs to the thread that created it: every call on it from any other
 * thread returns SPECTREL_WRONG_THREAD and does nothing else, spectrel_destroy included, so
 * destroy a control before its thread ends (one whose thread has ended stays until the process
 * does). Controls of different threads are independent. Callbacks run on the control's thread,
 * inside the call that caused them.
 *
 * Handles. A handle stays valid until spectrel_destroy. A destroyed handle (or NULL, or a value
 * that was never a handle) is recognised: calls with it return SPECTREL_NO_CONTROL.
 *
 * Time. A control runs on one of two clocks:
 *  - Audio time (the default): the caller moves time forward with spectrel_advance. Pushed audio
 *    is cut into blocks of the analysis size (or spectrel_set_block_frames); a refresh tick, which
 *    moves the shown levels toward the latest, falls every 30 ms of audio. Events run in time
 *    order, the block first when a block and a tick fall together, so the same input and the same
 *    calls give the same pictures and levels on every run: those of `spectrel render` at the same
 *    moments.
 *  - Live (spectrel_set_live): the control animates itself on its own refresh timer, every 30 ms
 *    of real time; each complete block is analysed as soon as it is pushed. The timer's ticks
 *    reach the control through spectrel_fd and spectrel_dispatch, which fit any main loop.
 *
 * Memory is bounded by the control's size and its analysis size, whatever is pushed.
 */
#ifndef SPECTREL_H
#define SPECTREL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- version */

#define SPECTREL_VERSION_MAJOR 2
#define SPECTREL_VERSION_MINOR 0
#define SPECTREL_VERSION_PATCH 0
#define SPECTREL_VERSION "2.0.0"
/* major * 1000000 + minor * 1000 + patch */
#define SPECTREL_VERSION_NUMBER 2000000

/* The version of the library in use, which may be newer than the header a program was built
 * with: "2.0.0" and 2000000 for this one. */
const char* spectrel_version(void);
int spectrel_version_number(void);

/* ---- status codes and messages */

#define SPECTREL_OK 0
#define SPECTREL_ERROR 1          /* the control failed at something; the message says what */
#define SPECTREL_INVALID 2        /* a null pointer, an unknown constant, a size or stride that does not fit */
#define SPECTREL_RANGE 3          /* a number outside what the call takes */
#define SPECTREL_NO_CONTROL 4     /* the handle names no control: null, destroyed, or never made */
#define SPECTREL_WRONG_THREAD 5   /* called from a thread other than the control's */
#define SPECTREL_UNKNOWN_NAME 6   /* no property of that name */
#define SPECTREL_READ_ONLY 7      /* the property can be read, not set */
#define SPECTREL_BAD_VALUE 8      /* the text is not a value the property takes */
#define SPECTREL_TOO_SMALL 9      /* the caller's buffer is too small; the size needed is reported */
#define SPECTREL_NEED_AUDIO 10    /* that moment needs audio that has not been pushed yet */
#define SPECTREL_WRONG_CLOCK 11   /* the call belongs to the other clock (audio time or live) */
#define SPECTREL_NO_MEMORY 12
#define SPECTREL_NO_MODULE 13     /* the control's module cannot be loaded, or makes no control */
#define SPECTREL_BAD_SAVED 14     /* the bytes are not a saved control, or it is damaged */
#define SPECTREL_IO 15            /* a file cannot be read */
#define SPECTREL_MISUSE 16        /* not allowed now: ending or pumping a control from inside a
                                     callback of a call on it, or pushing after the end of the audio */

/* One line about the last call the calling thread made: what was wrong, or "no error" when it
 * succeeded. The text belongs to the library and stays valid until the thread's next call. */
const char* spectrel_errmsg(void);
/* What a status code means in general ("a number outside what the call takes"); "unknown status"
 * for a value that is not one. Static text. */
const char* spectrel_errstr(int status);

/* ---- creation */

typedef struct spectrel spectrel;

/* The least and the largest size of a control, in pixels. */
#define SPECTREL_MIN_WIDTH 80
#define SPECTREL_MIN_HEIGHT 50
#define SPECTREL_MAX_SIDE 8192

/* Creates a control of width x height pixels on the calling thread, in audio time, with every
 * property at its default (the logarithmic spectrum, N = 1024, no window function, 44100 Hz
 * stereo). module is the path of the control's module, or NULL for the one installed with this
 * library. On success *control is the new handle; on failure it is NULL.
 * SPECTREL_RANGE for a size outside SPECTREL_MIN_WIDTH x SPECTREL_MIN_HEIGHT ...
 * SPECTREL_MAX_SIDE; SPECTREL_NO_MODULE when the module cannot be loaded. */
int spectrel_create(int width, int height, const char* module, spectrel** control);

/* Stops the refresh timer of a live control, releases the control and invalidates the handle.
 * NULL is SPECTREL_OK and does nothing. SPECTREL_MISUSE from inside one of its own callbacks. */
int spectrel_destroy(spectrel* control);

/* The control's size in pixels. Resizing sets the extent (_cx, _cy) for the new size and keeps
 * the other properties and the levels; a live control redraws at the new size. Sizes as for
 * spectrel_create. */
int spectrel_resize(spectrel* control, int width, int height);
int spectrel_size(spectrel* control, int* width, int* height);

/* ---- properties by name
 *
 * Names and values are those of `spectrel render --set NAME=VALUE` and of the lines
 * `spectrel show` prints: the automation properties (BackColor, VisType, GridVisible,
 * WindowArraySize, ...), _cx and _cy (the extent in HIMETRIC, 0.01 mm) and ScaleFont.Name,
 * .Size (points), .Weight, .Charset, .Bold, .Italic, .Underline, .Strikethrough. Enumerations take
 * their enumerators' names (vtFFTFire) or numbers, booleans true or false (or a 16-bit number),
 * colours as #RRGGBB, #RGB or a CSS/X11 name (red first: "#FF0000" and "red" are red), or as the
 * control's own value in hexadecimal (0x40FF40 is red 0x40, green 0xFF, blue 0x40: red in the low
 * byte; 0x8000000F and the like are system colours) or decimal, whole numbers as they are. Each value
 * goes through the control's own property put, so its rules apply (WindowArraySize=1000 gives
 * 1024). Text is UTF-8. */

/* SPECTREL_UNKNOWN_NAME, SPECTREL_READ_ONLY (ArrayFrequency, ArrayChannels: see
 * spectrel_set_format), SPECTREL_BAD_VALUE when the text is not a value of the property's type or
 * the control refuses it. */
int spectrel_set(spectrel* control, const char* name, const char* value);

/* The property's value as text, in the form spectrel_set takes back, NUL-terminated into text,
 * which holds size bytes. *length (when not NULL) receives the text's length without the NUL,
 * also when the buffer is too small (SPECTREL_TOO_SMALL, and text is then left alone); text may
 * be NULL when size is 0, to ask for the length. ScaleFont itself has no text form
 * (SPECTREL_INVALID): ask for its parts. */
int spectrel_get(spectrel* control, const char* name, char* text, size_t size, size_t* length);

/* ---- typed properties: the common ones, without text */

/* Display modes (VisType) */
#define SPECTREL_MODE_WAVEFORM 0    /* vtAnalog: the last block as an oscilloscope trace */
#define SPECTREL_MODE_LINEAR 1      /* vtFFTLinear: a line over a linear frequency axis */
#define SPECTREL_MODE_LOG 2         /* vtFFTNormal: a line over a logarithmic axis (default) */
#define SPECTREL_MODE_FIRE 3        /* vtFFTFire: bars in a fire gradient */
#define SPECTREL_MODE_GLASS 4       /* vtFFTGlass */
#define SPECTREL_MODE_KRYPTONITE 5  /* vtFFTKryptonite */
#define SPECTREL_MODE_COUNT 6       /* modes are 0 ... SPECTREL_MODE_COUNT - 1 */

/* Window functions (WindowFFTType) */
#define SPECTREL_WINDOW_NONE 0      /* default */
#define SPECTREL_WINDOW_WELCH 1
#define SPECTREL_WINDOW_BARTLETT 2
#define SPECTREL_WINDOW_HANNING 3
#define SPECTREL_WINDOW_HAMMING 4
#define SPECTREL_WINDOW_COUNT 5     /* window functions are 0 ... SPECTREL_WINDOW_COUNT - 1 */

/* Border styles (BorderStyle) */
#define SPECTREL_BORDER_NONE 0      /* default */
#define SPECTREL_BORDER_SINGLE 1    /* a line in the border colour */
#define SPECTREL_BORDER_LOWERED 2
#define SPECTREL_BORDER_RAISED 3
#define SPECTREL_BORDER_COUNT 4     /* border styles are 0 ... SPECTREL_BORDER_COUNT - 1 */

/* Colours, by what they paint */
#define SPECTREL_COLOR_BACK 0       /* BackColor: the whole control */
#define SPECTREL_COLOR_GRID 1       /* GridColor */
#define SPECTREL_COLOR_SCALE 2      /* ScaleColor: the scale strips */
#define SPECTREL_COLOR_TEXT 3       /* TextColor: the scale labels */
#define SPECTREL_COLOR_LEFT 4       /* LineColorLeft: the left or only channel */
#define SPECTREL_COLOR_RIGHT 5      /* LineColorRight */
#define SPECTREL_COLOR_BORDER 6     /* BorderColor */

/* SPECTREL_INVALID for a constant not listed above. */
int spectrel_set_mode(spectrel* control, int mode);
int spectrel_get_mode(spectrel* control, int* mode);
int spectrel_set_window(spectrel* control, int window);
int spectrel_get_window(spectrel* control, int* window);
int spectrel_set_border(spectrel* control, int border);
int spectrel_get_border(spectrel* control, int* border);

/* The analysis size N: 64, 256, 1024, 4096 or 16384 (SPECTREL_RANGE for any other). Setting it
 * discards the levels, as the control always does. */
int spectrel_set_analysis_size(spectrel* control, int size);
int spectrel_get_analysis_size(spectrel* control, int* size);

/* Colours as 0xRRGGBB, the way toolkits write them (red in the high byte: 0xFF0000 is red).
 * SPECTREL_RANGE for a value above 0xFFFFFF. Reading a system colour (the scale strips' and the
 * labels' defaults) gives what it stands for. */
int spectrel_set_color(spectrel* control, int which, uint32_t rgb);
int spectrel_get_color(spectrel* control, int which, uint32_t* rgb);

/* The grid and the two scale strips, shown (non-zero) or not. */
int spectrel_set_grid(spectrel* control, int shown);
int spectrel_get_grid(spectrel* control, int* shown);
int spectrel_set_scales(spectrel* control, int x_shown, int y_shown);
int spectrel_get_scales(spectrel* control, int* x_shown, int* y_shown);

/* The band of levels shown, in dB on the labels' 90 dB scale (default -90 to 0), as
 * `spectrel render --ymin --ymax` sets it: stored in hundredths of that scale (GridYMax and
 * GridYMin), rounded half away from zero, so multiples of 0.9 dB are exact. SPECTREL_RANGE unless
 * the band, so rounded, is not empty and both levels lie within +-1e6 dB. */
int spectrel_set_level_range(spectrel* control, double lowest_db, double highest_db);
int spectrel_get_level_range(spectrel* control, double* lowest_db, double* highest_db);

/* ---- saved controls
 *
 * A saved control is what `spectrel save` writes: a compound file whose root holds the
 * control's "Contents" stream, as a container keeps it in a document, or that property stream
 * alone. */

/* Restores a saved control of either form (told apart by the compound file's signature): every
 * stored property, the extent included, so the control takes the stored size (spectrel_size
 * tells it; spectrel_resize changes it again). The bytes are checked whole before anything is
 * applied: SPECTREL_BAD_SAVED leaves the control as it was. Saved controls above 16 MiB are
 * refused. spectrel_load_file gives SPECTREL_IO for a file that cannot be read. */
int spectrel_load(spectrel* control, const void* bytes, size_t size);
int spectrel_load_file(spectrel* control, const char* path);

#define SPECTREL_SAVE_COMPOUND 0    /* a compound file, as `spectrel save` writes by default */
#define SPECTREL_SAVE_STREAM 1      /* the bare property stream (`spectrel save --stream`) */

/* The control saved in that form, into a new buffer that the caller releases with
 * spectrel_free. */
int spectrel_save(spectrel* control, int form, void** bytes, size_t* size);
void spectrel_free(void* bytes);

/* ---- sound */

/* The sample rate in Hz (1 ... 1000000) and the channels (1 or 2) of the audio pushed from now
 * on (default 44100, 2). Audio time starts again at 0, as with spectrel_restart_audio(control, 0):
 * frames pushed before and not yet sent in a block are dropped. */
int spectrel_set_format(spectrel* control, int rate, int channels);
int spectrel_get_format(spectrel* control, int* rate, int* channels);

/* Pushes frames of interleaved samples (left first in stereo): 16-bit integers, or floats where
 * 1.0 is full scale (converted to round(x * 32767), halves away from zero, limited to -32768 ...
 * 32767; NaN is 0). Any number of frames per call, 0 included; they are cut into blocks. Live,
 * each block goes to the control as soon as it is complete. In audio time a block waits until
 * time reaches its first frame; up to 2^17 frames (or four blocks, when that is more) may wait
 * ahead of the current moment, and pushing beyond that moves time on, as spectrel_advance would,
 * to make room (a moment passed that way cannot be reached again). After spectrel_end_audio,
 * pushing is SPECTREL_MISUSE until spectrel_restart_audio. */
int spectrel_push_s16(spectrel* control, const int16_t* samples, size_t frames);
int spectrel_push_f32(spectrel* control, const float* samples, size_t frames);

/* Frames per block: 2 ... 1048576, or 0 (the default) for the analysis size at the time each
 * block is sent. Takes effect with the next block sent. */
int spectrel_set_block_frames(spectrel* control, int frames);

/* ---- audio time (the default clock) */

/* Moves audio time to seconds_num / seconds_den seconds after the start of the audio (a frame
 * count over the sample rate, or video frame j at 30 fps as (j, 30)), held to 1/100 of a frame.
 * On the way every block that starts at or before that moment is sent and every refresh tick at
 * or before it runs, in time order; drawing and levels then show the control at that moment.
 * SPECTREL_NEED_AUDIO, with nothing done, when a block that starts by then is not complete yet
 * and the audio has not ended (spectrel_audio_needed says how much is missing); SPECTREL_RANGE
 * for a moment before the current one or more than an hour of audio after it (advance in
 * steps), or a denominator that is not positive; SPECTREL_WRONG_CLOCK when live. */
int spectrel_advance(spectrel* control, int64_t seconds_num, int64_t seconds_den);

/* How many frames in all (counted from the start of the audio) must have been pushed before
 * spectrel_advance can reach that moment; 0 when no block still to come starts by then, and after
 * the end of the audio. */
int spectrel_audio_needed(spectrel* control, int64_t seconds_num, int64_t seconds_den, int64_t* frames);

/* No more audio comes. Frames that do not fill a block are sent as a last, shorter block when
 * send_partial is non-zero or no block has been sent yet (and they are at least two frames);
 * otherwise they are dropped, as `spectrel render` drops them at the end of a file. From then on
 * spectrel_advance reaches any later moment; only ticks remain. */
int spectrel_end_audio(spectrel* control, int send_partial);

/* Starts audio time again at 0: pushed frames not yet sent are dropped, the end of the audio is
 * forgotten, and blocks start first_block frames into the new audio (the frames before it are
 * skipped; time still counts them). The control keeps its properties and levels. */
int spectrel_restart_audio(spectrel* control, int64_t first_block);

/* ---- live */

/* Starts (non-zero) or stops (0) the live clock. Live, the control is active in place with its
 * refresh timer running, and ticks come every 30 ms; they wait for spectrel_dispatch. Stopping
 * ends the timer and returns to audio time at 0. Either way frames pushed and not yet sent are
 * dropped, as by spectrel_restart_audio(control, 0). SPECTREL_MISUSE from inside a callback. */
int spectrel_set_live(spectrel* control, int live);

/* A file descriptor that becomes readable when the live control has work (a tick, a repaint);
 * then call spectrel_dispatch, from the control's thread. Watch it for reading in a main loop
 * (poll, GLib's g_unix_fd_add, Qt's QSocketNotifier). It is the thread's, the same for all its
 * controls (watch it once), and stays valid as long as the thread runs; never read or close it
 * yourself. */
int spectrel_fd(spectrel* control, int* fd);

/* Does the work waiting for the control's thread: ticks, repaints and pointer input of every
 * control of the thread, and the callbacks they cause. Returns at once when there is none.
 * SPECTREL_MISUSE from inside a callback. */
int spectrel_dispatch(spectrel* control);

/* Called whenever a live control's picture has changed (after a tick, a property change or a
 * resize), so that a widget can schedule a repaint; spectrel_draw then copies the new picture.
 * NULL removes it. */
typedef void (*spectrel_picture_fn)(void* user, spectrel* control);
int spectrel_on_picture(spectrel* control, spectrel_picture_fn callback, void* user);

/* ---- drawing */

/* Byte orders of a pixel buffer: four bytes a pixel, in memory order. The x byte is 0; the A
 * formats carry an opaque alpha of 255, for toolkits that read it. */
#define SPECTREL_PIXELS_BGRX 0   /* Cairo's RGB24, GStreamer's BGRx */
#define SPECTREL_PIXELS_RGBX 1   /* GStreamer's RGBx */
#define SPECTREL_PIXELS_BGRA 2   /* Qt's RGB32 and ARGB32 (little-endian machines), GDK's B8G8R8A8 */
#define SPECTREL_PIXELS_RGBA 3   /* GDK's R8G8B8A8, NumPy and image libraries */

/* Draws the control as it is now into a buffer of width x height pixels (the control's size)
 * whose rows lie stride bytes apart (at least width * 4). In audio time the control's view is
 * rendered straight into the buffer when it is BGRX with a stride that is a multiple of 4 and a
 * 4-byte aligned start; other formats then cost one pass over the buffer in place. Live, the
 * picture the control last showed is copied. SPECTREL_INVALID for a null buffer, a size other than
 * the control's or a stride too small. */
int spectrel_draw(spectrel* control, void* pixels, int width, int height, size_t stride, int format);

/* ---- levels */

#define SPECTREL_LEVELS_LATEST 0   /* the levels of the last block analysed */
#define SPECTREL_LEVELS_SHOWN 1    /* the smoothed levels the spectrum shows now */

/* The levels of channel 0 (left or only) or 1 (right, in stereo) in dB relative to a full-scale
 * sine (0 dB; silence is -200), one per frequency bin: element k is bin k, at k * rate / N Hz,
 * for k = 0 ... N/2 - 1. Element 0 carries no level (the transform's first value) and is not
 * drawn. In the waveform mode the control holds samples instead of levels, and those are what
 * come back: the first N/2 samples of the last block, as 16-bit values (-32768 ... 32767). *count (when count is not NULL) receives N/2, also when capacity is smaller
 * (SPECTREL_TOO_SMALL, and levels is left alone). SPECTREL_RANGE for channel 1 of a mono
 * control. */
int spectrel_levels(spectrel* control, int channel, int which, float* levels, size_t capacity, size_t* count);

/* ---- pointer */

#define SPECTREL_POINTER_MOVE 0
#define SPECTREL_POINTER_PRESS 1     /* the left button; other buttons mean nothing to the control */
#define SPECTREL_POINTER_RELEASE 2

/* Pointer input at pixel (x, y) of the control (origin top left; -32768 ... 32767, outside the
 * control is fine), with the time of the input in milliseconds on any steady clock (a toolkit's
 * event time): live, a second press soon after and near a first one is a double click. The
 * control's events come back through the event callback during this call. In audio time the
 * control is activated in place for the length of each call, as `spectrel render --probe` does,
 * so presses there never pair into double clicks. SPECTREL_MISUSE from inside a callback. */
int spectrel_pointer(spectrel* control, int action, int x, int y, uint32_t time_ms);

#define SPECTREL_EVENT_MOUSE_MOVE 1
#define SPECTREL_EVENT_MOUSE_UP 2
#define SPECTREL_EVENT_MOUSE_DOWN 3
#define SPECTREL_EVENT_MOUSE_CLICK 4       /* after each MOUSE_UP; x and y only */
#define SPECTREL_EVENT_MOUSE_DBLCLICK 5    /* no position */

/* An event of the control. x_value is the frequency in Hz under the pointer in the spectrum
 * modes, the sample index in the waveform mode; y_value the level in dB (the labels' scale). */
typedef struct spectrel_event {
  int kind;
  int x, y;
  int32_t x_value, y_value;
} spectrel_event;

/* Called for every event the control fires, on its thread, from inside spectrel_pointer or
 * spectrel_dispatch; the event is valid during the call. NULL removes it. */
typedef void (*spectrel_event_fn)(void* user, spectrel* control, const spectrel_event* event);
int spectrel_on_event(spectrel* control, spectrel_event_fn callback, void* user);

#ifdef __cplusplus
}
#endif

#endif /* SPECTREL_H */
