/* spectrel-picture: the control's picture of a sound file at one moment, through the C API.
 *
 *   spectrel-picture INPUT.wav FRAME FPS OUT.rgb [NAME=VALUE ...]
 *
 * Reads a 16-bit PCM WAV file (mono or stereo), feeds it to a 600 x 300 control in audio time
 * up to frame FRAME of a video at FPS frames a second, and writes what the control shows there as
 * raw RGB (3 bytes a pixel, rows top down): the same bytes as that frame of
 *   spectrel render INPUT.wav --raw - --fps FPS --geometry 600x300 [--set NAME=VALUE ...]
 * Each NAME=VALUE sets a property of the control as spectrel's --set does.
 *
 * Build it against an installed control with
 *   cc spectrel_picture.c -o spectrel-picture $(pkg-config --cflags --libs ondrelspectrel2)
 * or with CMake: find_package(OndrelSpectrel2) and link OndrelSpectrel2::spectrel.
 */
#include <spectrel.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { Width = 600, Height = 300 };

static unsigned Little(const unsigned char* p, int bytes) {
  unsigned value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

/* The samples of a 16-bit PCM WAV file, or NULL with a message. */
static short* ReadWav(const char* path, int* rate, int* channels, size_t* frames) {
  FILE* file = fopen(path, "rb");
  unsigned char header[12], chunk[8], format[16];
  short* samples = NULL;
  int haveFormat = 0;
  if (!file || fread(header, 1, 12, file) != 12 || memcmp(header, "RIFF", 4) || memcmp(header + 8, "WAVE", 4)) {
    fprintf(stderr, "spectrel-picture: %s is not a WAV file\n", path);
    if (file) fclose(file);
    return NULL;
  }
  while (fread(chunk, 1, 8, file) == 8) {
    const unsigned size = Little(chunk + 4, 4);
    if (!memcmp(chunk, "fmt ", 4) && size >= 16 && fread(format, 1, 16, file) == 16) {
      fseek(file, (long)(size - 16 + (size & 1)), SEEK_CUR);
      *channels = (int)Little(format + 2, 2);
      *rate = (int)Little(format + 4, 4);
      haveFormat = Little(format, 2) == 1 && Little(format + 14, 2) == 16 && (*channels == 1 || *channels == 2);
    } else if (!memcmp(chunk, "data", 4) && haveFormat) {
      *frames = size / (2u * (unsigned)*channels);
      samples = malloc(*frames * (size_t)*channels * sizeof(short) + 1);
      /* The samples are little-endian, as this machine is. */
      if (samples && fread(samples, 2 * (size_t)*channels, *frames, file) != *frames) *frames = 0;
      break;
    } else {
      fseek(file, (long)(size + (size & 1)), SEEK_CUR);
    }
  }
  fclose(file);
  if (!samples || *frames < 2) {
    fprintf(stderr, "spectrel-picture: %s holds no 16-bit PCM samples, mono or stereo\n", path);
    free(samples);
    return NULL;
  }
  return samples;
}

static int Fail(const char* what) {
  fprintf(stderr, "spectrel-picture: %s: %s\n", what, spectrel_errmsg());
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fputs("usage: spectrel-picture INPUT.wav FRAME FPS OUT.rgb [NAME=VALUE ...]\n", stderr);
    return 2;
  }
  int rate = 0, channels = 0;
  size_t frames = 0;
  short* samples = ReadWav(argv[1], &rate, &channels, &frames);
  if (!samples) return 1;
  const long long frame = atoll(argv[2]), fps = atoll(argv[3]);

  spectrel* control = NULL;
  if (spectrel_create(Width, Height, NULL, &control) != SPECTREL_OK) return Fail("creating the control");
  if (spectrel_set_format(control, rate, channels) != SPECTREL_OK) return Fail("the format");
  for (int i = 5; i < argc; ++i) {
    char* value = strchr(argv[i], '=');
    if (!value) return Fail(argv[i]);
    *value++ = '\0';
    if (spectrel_set(control, argv[i], value) != SPECTREL_OK) return Fail(argv[i]);
  }

  /* Audio in pieces as a stream would bring it, as much as the moment needs; then the moment. */
  int64_t needed = 0;
  if (spectrel_audio_needed(control, frame, fps, &needed) != SPECTREL_OK) return Fail("the moment");
  size_t pushed = 0;
  while (pushed < frames && (int64_t)pushed < needed) {
    const size_t piece = frames - pushed < 4096 ? frames - pushed : 4096;
    if (spectrel_push_s16(control, samples + pushed * channels, piece) != SPECTREL_OK) return Fail("pushing");
    pushed += piece;
  }
  if (pushed == frames) spectrel_end_audio(control, 0);
  if (spectrel_advance(control, frame, fps) != SPECTREL_OK) return Fail("moving to the moment");

  unsigned char* pixels = malloc((size_t)Width * Height * 4);
  if (!pixels) return 1;
  if (spectrel_draw(control, pixels, Width, Height, (size_t)Width * 4, SPECTREL_PIXELS_RGBX) != SPECTREL_OK)
    return Fail("drawing");
  FILE* out = fopen(argv[4], "wb");
  for (size_t i = 0; out && i < (size_t)Width * Height; ++i) fwrite(pixels + 4 * i, 1, 3, out);
  if (!out || fclose(out) != 0) {
    fprintf(stderr, "spectrel-picture: %s cannot be written\n", argv[4]);
    return 1;
  }
  free(pixels);
  free(samples);
  spectrel_destroy(control);
  return 0;
}
