"""The OndrelSpectrel2 audio visualisation control in Python, over its C API (libspectrel).

NumPy arrays in and out; nothing to compile. Samples are arrays of int16 (16-bit PCM) or of
floats (1.0 is full scale), shaped (frames,) for mono or (frames, 2) for stereo.

    import numpy as np
    import spectrel

    latest = spectrel.levels(samples, 44100, size=4096, window="hanning", at=1.5)  # (2, 2048) dB
    image = spectrel.render(samples, 44100, mode="fire", at=2.0, size=(800, 400))  # (400, 800, 3)

    with spectrel.Control(800, 400) as control:           # the whole C API, one object
        control.mode = "glass"
        control["BackColor"] = "0x202020"                  # any property, as spectrel --set takes it
        control.set_format(44100, 2)
        control.push(samples)
        control.advance(0.5)
        picture = control.draw()

levels() and render() give what `spectrel levels` and `spectrel render` give for the same audio
and moment. A Control belongs to the thread that made it.
"""
import collections
import ctypes
import math
import operator
import os

import numpy as np

from . import _library

__all__ = ["Control", "Event", "SpectrelError", "levels", "render", "frequencies", "version", "MODES", "WINDOWS",
           "BORDERS"]

MODES = ("waveform", "linear", "log", "fire", "glass", "kryptonite")
WINDOWS = ("none", "welch", "bartlett", "hanning", "hamming")
BORDERS = ("none", "single", "lowered", "raised")
# The other names spectrel's options take for them, in any case as there.
_ALIASES = {"mode": {"analog": "waveform"}, "window": {"hann": "hanning", "rect": "none", "rectangular": "none"}}
_RANGE = 3  # SPECTREL_RANGE: a number outside what a call takes
_INT = (-2**31, 2**31 - 1)
_INT64 = (-2**63, 2**63 - 1)
_FORMATS = {"BGRX": 0, "RGBX": 1, "BGRA": 2, "RGBA": 3}
_EVENTS = {1: "move", 2: "up", 3: "down", 4: "click", 5: "double-click"}
_ACTIONS = {"move": 0, "press": 1, "release": 2}

# A pointer event of the control: its kind ("move", "down", "up", "click", "double-click"), the
# pixel, and the frequency in Hz (the sample index in the waveform mode) and the level in dB there.
Event = collections.namedtuple("Event", "kind x y x_value y_value")


class SpectrelError(Exception):
    """A call the control refused: status is the C API's code, the message its explanation."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


def _load():
    path = os.environ.get("SPECTREL_LIBRARY") or _library.ABSOLUTE
    if not path:
        path = os.path.normpath(os.path.join(os.path.dirname(__file__), _library.RELATIVE))
    lib = ctypes.CDLL(path)
    c_int, c_size, c_void, c_char = ctypes.c_int, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_char_p
    handle = ctypes.c_void_p
    signatures = {
        "spectrel_version": (c_char, []),
        "spectrel_errmsg": (c_char, []),
        "spectrel_create": (c_int, [c_int, c_int, c_char, ctypes.POINTER(handle)]),
        "spectrel_destroy": (c_int, [handle]),
        "spectrel_resize": (c_int, [handle, c_int, c_int]),
        "spectrel_size": (c_int, [handle, ctypes.POINTER(c_int), ctypes.POINTER(c_int)]),
        "spectrel_set": (c_int, [handle, c_char, c_char]),
        "spectrel_get": (c_int, [handle, c_char, c_char, c_size, ctypes.POINTER(c_size)]),
        "spectrel_set_mode": (c_int, [handle, c_int]),
        "spectrel_get_mode": (c_int, [handle, ctypes.POINTER(c_int)]),
        "spectrel_set_window": (c_int, [handle, c_int]),
        "spectrel_get_window": (c_int, [handle, ctypes.POINTER(c_int)]),
        "spectrel_set_border": (c_int, [handle, c_int]),
        "spectrel_get_border": (c_int, [handle, ctypes.POINTER(c_int)]),
        "spectrel_set_analysis_size": (c_int, [handle, c_int]),
        "spectrel_get_analysis_size": (c_int, [handle, ctypes.POINTER(c_int)]),
        "spectrel_set_level_range": (c_int, [handle, ctypes.c_double, ctypes.c_double]),
        "spectrel_get_level_range": (c_int, [handle, ctypes.POINTER(ctypes.c_double), ctypes.POINTER(ctypes.c_double)]),
        "spectrel_load": (c_int, [handle, c_void, c_size]),
        "spectrel_load_file": (c_int, [handle, c_char]),
        "spectrel_save": (c_int, [handle, c_int, ctypes.POINTER(c_void), ctypes.POINTER(c_size)]),
        "spectrel_free": (None, [c_void]),
        "spectrel_set_format": (c_int, [handle, c_int, c_int]),
        "spectrel_get_format": (c_int, [handle, ctypes.POINTER(c_int), ctypes.POINTER(c_int)]),
        "spectrel_push_s16": (c_int, [handle, c_void, c_size]),
        "spectrel_push_f32": (c_int, [handle, c_void, c_size]),
        "spectrel_set_block_frames": (c_int, [handle, c_int]),
        "spectrel_advance": (c_int, [handle, ctypes.c_int64, ctypes.c_int64]),
        "spectrel_audio_needed": (c_int, [handle, ctypes.c_int64, ctypes.c_int64, ctypes.POINTER(ctypes.c_int64)]),
        "spectrel_end_audio": (c_int, [handle, c_int]),
        "spectrel_restart_audio": (c_int, [handle, ctypes.c_int64]),
        "spectrel_set_live": (c_int, [handle, c_int]),
        "spectrel_fd": (c_int, [handle, ctypes.POINTER(c_int)]),
        "spectrel_dispatch": (c_int, [handle]),
        "spectrel_on_picture": (c_int, [handle, c_void, c_void]),
        "spectrel_on_event": (c_int, [handle, c_void, c_void]),
        "spectrel_draw": (c_int, [handle, c_void, c_int, c_int, c_size, c_int]),
        "spectrel_levels": (c_int, [handle, c_int, c_int, c_void, c_size, ctypes.POINTER(c_size)]),
        "spectrel_pointer": (c_int, [handle, c_int, c_int, c_int, ctypes.c_uint32]),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    return lib


_lib = _load()


class _CEvent(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("x", ctypes.c_int), ("y", ctypes.c_int), ("x_value", ctypes.c_int32),
                ("y_value", ctypes.c_int32)]


_PictureFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)
_EventFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(_CEvent))


def version():
    """The C API's version, "2.0.0" and the like."""
    return _lib.spectrel_version().decode()


def _check(status):
    if status != 0:
        raise SpectrelError(status, _lib.spectrel_errmsg().decode())


def _whole(value, what, bounds=_INT):
    """A whole number as the C API takes it: an int (or a float without a fraction), refused
    when it does not fit the C type rather than cut down to one that does."""
    try:
        number = operator.index(value)
    except TypeError:
        if not isinstance(value, (float, np.floating)) or not float(value).is_integer():
            raise TypeError(f"{what} is a whole number, not {value!r}") from None
        number = int(value)
    if not bounds[0] <= number <= bounds[1]:
        raise SpectrelError(_RANGE, f"{what} {number} is outside what the control takes")
    return number


def _choice(value, names, what):
    if isinstance(value, str):
        word = _ALIASES.get(what, {}).get(value.lower(), value.lower())
        if word not in names:
            raise ValueError(f"{what} {value!r} is not one of {', '.join(names)}")
        return names.index(word)
    return _whole(value, what)


def _interleaved(samples):
    """The samples as a C-ordered array of one or two channels, and the channel count."""
    array = np.asarray(samples)
    if array.ndim == 1:
        channels = 1
    elif array.ndim == 2 and array.shape[1] in (1, 2):
        channels = array.shape[1]
    else:
        raise ValueError("samples are shaped (frames,) or (frames, 2)")
    if array.dtype.kind == "i" and array.dtype.itemsize >= 2:
        # Wider integers (a list of ints is int64) are 16-bit values too, in either byte order.
        if array.dtype.itemsize > 2 and array.size and (array.min() < -32768 or array.max() > 32767):
            raise ValueError("integer samples are 16-bit values, -32768 to 32767: scale them, or give floats")
        return np.ascontiguousarray(array, dtype=np.int16), channels
    if np.issubdtype(array.dtype, np.floating):
        return np.ascontiguousarray(array, dtype=np.float32), channels
    raise TypeError(f"samples are 16-bit integers, or floats where 1.0 is full scale, not {array.dtype}")


class Control:
    """One control of the C API, on the calling thread. Use it in a with block, or call close()."""

    def __init__(self, width=600, height=300, module=None):
        self._handle = ctypes.c_void_p()
        width, height = _whole(width, "width"), _whole(height, "height")
        _check(_lib.spectrel_create(width, height, os.fsencode(module) if module else None, ctypes.byref(self._handle)))
        self._on_picture = None
        self._on_event = None

    def close(self):
        """Releases the control; a second close does nothing."""
        if self._handle:
            _check(_lib.spectrel_destroy(self._handle))
            self._handle = ctypes.c_void_p()

    def __del__(self):
        # A control not closed goes with its object; from another thread the library refuses,
        # and the control stays until the process ends.
        try:
            if self._handle:
                _lib.spectrel_destroy(self._handle)
        except Exception:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    # ---- properties
    def __setitem__(self, name, value):
        """Sets any property by name with spectrel --set's text: control["VisType"] = "vtFFTFire"."""
        if isinstance(value, bool):
            value = "true" if value else "false"
        _check(_lib.spectrel_set(self._handle, name.encode(), str(value).encode()))

    def __getitem__(self, name):
        """Any property by name, as the text spectrel show prints for it."""
        length = ctypes.c_size_t()
        status = _lib.spectrel_get(self._handle, name.encode(), None, 0, ctypes.byref(length))
        if status != 9:  # SPECTREL_TOO_SMALL: the length is known
            _check(status)
        text = ctypes.create_string_buffer(length.value + 1)
        _check(_lib.spectrel_get(self._handle, name.encode(), text, len(text), None))
        return text.value.decode()

    def _typed(self, getter):
        value = ctypes.c_int()
        _check(getter(self._handle, ctypes.byref(value)))
        return value.value

    @property
    def size(self):
        width, height = ctypes.c_int(), ctypes.c_int()
        _check(_lib.spectrel_size(self._handle, ctypes.byref(width), ctypes.byref(height)))
        return width.value, height.value

    def resize(self, width, height):
        _check(_lib.spectrel_resize(self._handle, _whole(width, "width"), _whole(height, "height")))

    @property
    def mode(self):
        """The display mode: one of MODES (a number outside them as it is)."""
        value = self._typed(_lib.spectrel_get_mode)
        return MODES[value] if 0 <= value < len(MODES) else value

    @mode.setter
    def mode(self, value):
        _check(_lib.spectrel_set_mode(self._handle, _choice(value, MODES, "mode")))

    @property
    def window(self):
        value = self._typed(_lib.spectrel_get_window)
        return WINDOWS[value] if 0 <= value < len(WINDOWS) else value

    @window.setter
    def window(self, value):
        _check(_lib.spectrel_set_window(self._handle, _choice(value, WINDOWS, "window")))

    @property
    def border(self):
        value = self._typed(_lib.spectrel_get_border)
        return BORDERS[value] if 0 <= value < len(BORDERS) else value

    @border.setter
    def border(self, value):
        _check(_lib.spectrel_set_border(self._handle, _choice(value, BORDERS, "border")))

    @property
    def analysis_size(self):
        return self._typed(_lib.spectrel_get_analysis_size)

    @analysis_size.setter
    def analysis_size(self, size):
        _check(_lib.spectrel_set_analysis_size(self._handle, _whole(size, "analysis size")))

    @property
    def level_range(self):
        """The levels shown, (lowest, highest) in dB."""
        low, high = ctypes.c_double(), ctypes.c_double()
        _check(_lib.spectrel_get_level_range(self._handle, ctypes.byref(low), ctypes.byref(high)))
        return low.value, high.value

    @level_range.setter
    def level_range(self, band):
        _check(_lib.spectrel_set_level_range(self._handle, float(band[0]), float(band[1])))

    # ---- saved controls
    def load(self, saved):
        """Restores a saved control: its bytes, or the path of a file spectrel save wrote."""
        if isinstance(saved, (bytes, bytearray, memoryview)):
            data = bytes(saved)
            _check(_lib.spectrel_load(self._handle, data, len(data)))
        else:
            _check(_lib.spectrel_load_file(self._handle, os.fsencode(saved)))

    def save(self, compound=True):
        """The control saved: a compound file, or the bare property stream, as bytes."""
        data, size = ctypes.c_void_p(), ctypes.c_size_t()
        _check(_lib.spectrel_save(self._handle, 0 if compound else 1, ctypes.byref(data), ctypes.byref(size)))
        try:
            return ctypes.string_at(data, size.value)
        finally:
            _lib.spectrel_free(data)

    # ---- sound and time
    def set_format(self, rate, channels):
        """The rate and channels of the audio from now on; audio time starts again at 0."""
        _check(_lib.spectrel_set_format(self._handle, _whole(rate, "rate"), _whole(channels, "channels")))

    @property
    def format(self):
        rate, channels = ctypes.c_int(), ctypes.c_int()
        _check(_lib.spectrel_get_format(self._handle, ctypes.byref(rate), ctypes.byref(channels)))
        return rate.value, channels.value

    def push(self, samples):
        """Pushes frames: int16, or floats where 1.0 is full scale; their channels as set_format said."""
        array, channels = _interleaved(samples)
        if channels != self.format[1]:
            raise ValueError(f"the control takes {self.format[1]} channel(s), the samples have {channels}")
        frames = array.shape[0]
        push = _lib.spectrel_push_s16 if array.dtype == np.int16 else _lib.spectrel_push_f32
        _check(push(self._handle, array.ctypes.data, frames))

    @property
    def block_frames(self):
        raise AttributeError("block_frames can only be set")

    @block_frames.setter
    def block_frames(self, frames):
        """Frames a block, or 0 for the analysis size."""
        _check(_lib.spectrel_set_block_frames(self._handle, _whole(frames, "block frames")))

    def _moment(self, seconds, denominator):
        if denominator is not None:
            return _whole(seconds, "moment", _INT64), _whole(denominator, "denominator", _INT64)
        if not math.isfinite(float(seconds)):
            raise ValueError(f"{seconds} s is not a moment")
        # Seconds as a frame count, rounded to the nearest, as spectrel's --at takes them.
        rate = self.format[0]
        return _whole(np.floor(float(seconds) * rate + 0.5), "moment", _INT64), rate

    def advance(self, seconds, denominator=None):
        """Moves audio time to a moment: seconds, or a fraction (frame j of a video at 30 fps is
        advance(j, 30); frame n of the audio is advance(n, rate))."""
        _check(_lib.spectrel_advance(self._handle, *self._moment(seconds, denominator)))

    def audio_needed(self, seconds, denominator=None):
        """How many frames in all advance() needs pushed for that moment."""
        frames = ctypes.c_int64()
        _check(_lib.spectrel_audio_needed(self._handle, *self._moment(seconds, denominator), ctypes.byref(frames)))
        return frames.value

    def end_audio(self, send_partial=False):
        _check(_lib.spectrel_end_audio(self._handle, 1 if send_partial else 0))

    def restart_audio(self, first_block=0):
        _check(_lib.spectrel_restart_audio(self._handle, _whole(first_block, "first block", _INT64)))

    # ---- live
    @property
    def live(self):
        raise AttributeError("live can only be set")

    @live.setter
    def live(self, on):
        """Live, the control ticks on its own refresh timer; serve it with fileno() and dispatch()."""
        _check(_lib.spectrel_set_live(self._handle, 1 if on else 0))

    def fileno(self):
        """The descriptor that becomes readable when the live control has work (select, selectors)."""
        fd = ctypes.c_int()
        _check(_lib.spectrel_fd(self._handle, ctypes.byref(fd)))
        return fd.value

    def dispatch(self):
        _check(_lib.spectrel_dispatch(self._handle))

    def on_picture(self, callback):
        """callback() whenever a live control's picture has changed; None removes it."""
        self._on_picture = _PictureFn(lambda user, handle: callback()) if callback else None
        _check(_lib.spectrel_on_picture(self._handle, ctypes.cast(self._on_picture, ctypes.c_void_p) if callback else None,
                                        None))

    def on_event(self, callback):
        """callback(Event) for every pointer event the control fires; None removes it."""
        def deliver(user, handle, event):
            e = event.contents
            callback(Event(_EVENTS.get(e.kind, e.kind), e.x, e.y, e.x_value, e.y_value))
        self._on_event = _EventFn(deliver) if callback else None
        _check(_lib.spectrel_on_event(self._handle, ctypes.cast(self._on_event, ctypes.c_void_p) if callback else None,
                                      None))

    def pointer(self, action, x, y, time_ms=0):
        """Pointer input: "move", "press" or "release" (the left button) at pixel (x, y)."""
        if action not in _ACTIONS:
            raise ValueError(f"pointer action {action!r} is not one of {', '.join(_ACTIONS)}")
        _check(_lib.spectrel_pointer(self._handle, _ACTIONS[action], _whole(x, "x"), _whole(y, "y"),
                                     _whole(time_ms, "time_ms", (0, 2**32 - 1))))

    # ---- pictures and levels
    def draw(self, format="RGB"):
        """The control's picture: (height, width, 3) RGB bytes, or four bytes a pixel in one of
        "RGBA", "BGRA", "RGBX", "BGRX"."""
        if format != "RGB" and format not in _FORMATS:
            raise ValueError(f"format {format!r} is not one of RGB, {', '.join(_FORMATS)}")
        width, height = self.size
        pixels = np.empty((height, width, 4), dtype=np.uint8)
        code = _FORMATS["RGBX" if format == "RGB" else format]
        _check(_lib.spectrel_draw(self._handle, pixels.ctypes.data, width, height, width * 4, code))
        return np.ascontiguousarray(pixels[:, :, :3]) if format == "RGB" else pixels

    def levels(self, shown=False):
        """The latest (or the shown) levels in dB, shaped (channels, N/2): bin k at k * rate / N Hz;
        bin 0 is no level. In the waveform mode, the first N/2 samples of the last block instead."""
        count = ctypes.c_size_t()
        channels = self.format[1]
        result = np.empty((channels, self.analysis_size // 2), dtype=np.float32)
        for channel in range(channels):
            _check(_lib.spectrel_levels(self._handle, channel, 1 if shown else 0, result[channel].ctypes.data,
                                        result.shape[1], ctypes.byref(count)))
        return result


def frequencies(size, rate):
    """The frequency in Hz of each bin of levels() at analysis size N and that rate."""
    return np.arange(size // 2) * (rate / size)


def _feed(control, samples, rate, at):
    """Audio into the control up to a moment as spectrel plays a file: blocks lined up on the
    moment and the block there the last one sent, or every whole block and the end."""
    array, channels = _interleaved(samples)
    frames = array.shape[0]
    if frames < 2:
        raise ValueError("the input holds fewer than two frames of audio")
    control.set_format(rate, channels)
    size = control.analysis_size
    if at is None:
        control.push(array)
        control.end_audio(False)
        control.advance(frames, rate)
        return
    if not math.isfinite(float(at)) or at < 0:
        raise ValueError(f"at={at} s is not a moment of the input")
    frame = int(np.floor(float(at) * rate + 0.5))
    if frame > frames - 2:
        raise ValueError(f"at={at} s is past the end of the input")
    control.restart_audio(frame % size)
    control.push(array[:frame + size])
    control.end_audio(True)
    control.advance(frame, rate)


def _configure(control, mode, window, size, settings):
    if mode is not None:
        control.mode = mode
    if window is not None:
        control.window = window
    if size is not None:
        control.analysis_size = size
    for name, value in dict(settings).items():
        control[name] = value


def levels(samples, rate, size=None, window=None, at=None, shown=False, settings=()):
    """The levels spectrel levels gives: of the block that starts at `at` seconds (the blocks lined
    up on it), or of the last whole block; shaped (channels, N/2), bin k at k * rate / N Hz (bin 0
    is no level: spectrel levels starts at bin 1). With shown, the smoothed levels the display
    shows at that moment instead."""
    with Control() as control:
        _configure(control, None, window, size, settings)
        _feed(control, samples, rate, at)
        return control.levels(shown)


def render(samples, rate, at=None, size=(600, 300), mode=None, window=None, analysis_size=None, settings=(),
           format="RGB"):
    """The picture spectrel render draws at `at` seconds (default: the end of the input), as a
    (height, width, 3) RGB array (or 4 bytes a pixel in another format, see Control.draw)."""
    with Control(*size) as control:
        _configure(control, mode, window, analysis_size, settings)
        _feed(control, samples, rate, at)
        return control.draw(format)
