"""The Python module gives what spectrel gives: render() its pictures, levels() its levels, a
Control's save its bytes; and a live Control runs from a select() loop.

Run with the system Python: SPECTREL_BINARY names the spectrel to compare with; the module comes
from PYTHONPATH (this build's, or an installed one).
"""
import math
import os
import select
import struct
import subprocess
import tempfile
import time
import unittest
import wave
import zlib

import numpy as np

import spectrel

SPECTREL = os.environ["SPECTREL_BINARY"]


def tones(frames, rate, left=1000.0, right=3000.0):
    t = np.arange(frames) / rate
    return np.stack([np.round(16000 * np.sin(2 * math.pi * left * t)),
                     np.round(8000 * np.sin(2 * math.pi * right * t))], axis=1).astype(np.int16)


def write_wav(path, samples, rate):
    with wave.open(path, "wb") as w:
        w.setnchannels(1 if samples.ndim == 1 else samples.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(samples.astype("<i2").tobytes())


def read_png(path):
    """The RGB pixels of a PNG as spectrel writes them (8-bit RGB, or a palette of 1 to 8 bits)."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, palette = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert interlace == 0
        elif kind == b"PLTE":
            palette = np.frombuffer(body, dtype=np.uint8).reshape(-1, 3)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 3 if colour == 2 else 1
    bits = depth * channels
    stride = (width * bits + 7) // 8
    step = max(1, bits // 8)
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b, c = previous[i], previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    packed = np.frombuffer(b"".join(rows), dtype=np.uint8).reshape(height, stride)
    if colour == 2:
        return packed.reshape(height, width, 3)
    indices = np.unpackbits(packed, axis=1).reshape(height, -1, depth) if depth < 8 else packed[:, :, None]
    if depth < 8:
        indices = (indices * (1 << np.arange(depth - 1, -1, -1))).sum(axis=2)
    return palette[indices[:, :width].reshape(height, width)]


class SpectrelTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def run_spectrel(self, *args):
        return subprocess.run([SPECTREL, *args], check=True, capture_output=True, text=True).stdout

    def test_render_draws_what_spectrel_render_draws(self):
        samples = tones(2 * 44100, 44100)
        path = os.path.join(self.dir, "tones.wav")
        write_wav(path, samples, 44100)
        cases = [
            dict(args=["--mode", "fire", "--at", "1.5"], kwargs=dict(mode="fire", at=1.5)),
            dict(args=["--mode", "analog", "--geometry", "320x200", "--at", "0.25"],
                 kwargs=dict(mode="waveform", size=(320, 200), at=0.25)),
            dict(args=["--window", "hanning", "--set", "BorderStyle=bRaised"],
                 kwargs=dict(window="hanning", settings={"BorderStyle": "bRaised"})),
        ]
        for case in cases:
            out = os.path.join(self.dir, "expected.png")
            self.run_spectrel("render", path, *case["args"], "-o", out)
            expected = read_png(out)
            image = spectrel.render(samples, 44100, **case["kwargs"])
            self.assertEqual(image.shape, expected.shape, case["args"])
            self.assertEqual(int((image != expected).any(axis=2).sum()), 0, case["args"])
        # Floats at full scale 1.0 draw the same picture.
        image = spectrel.render(samples / 32767.0, 44100, mode="fire", at=1.5)
        self.run_spectrel("render", path, "--mode", "fire", "--at", "1.5", "-o", out)
        self.assertTrue(np.array_equal(image, read_png(out)))

    def test_levels_are_those_of_spectrel_levels(self):
        samples = tones(44100, 44100, 440, 5000)
        path = os.path.join(self.dir, "tones.wav")
        write_wav(path, samples, 44100)
        csv = self.run_spectrel("levels", path, "--at", "0.5", "--shown", "--size", "4096", "--window", "hamming")
        table = np.array([[float(cell) for cell in line.split(",")] for line in csv.splitlines()[1:]], dtype=np.float64)
        latest = spectrel.levels(samples, 44100, size=4096, window="hamming", at=0.5)
        shown = spectrel.levels(samples, 44100, size=4096, window="hamming", at=0.5, shown=True)
        self.assertEqual(latest.shape, (2, 2048))
        self.assertTrue(np.array_equal(latest[:, 1:].T, table[:, 2:4].astype(np.float32)))
        self.assertTrue(np.array_equal(shown[:, 1:].T, table[:, 4:6].astype(np.float32)))
        self.assertEqual(spectrel.frequencies(4096, 44100)[1], table[0, 1])
        # A mono input has one channel of levels; its peak lies at the tone.
        mono = spectrel.levels(samples[:, 0], 44100, size=4096)
        self.assertEqual(mono.shape, (1, 2048))
        self.assertAlmostEqual(spectrel.frequencies(4096, 44100)[int(np.argmax(mono[0, 1:])) + 1], 440, delta=11)

    def test_a_control_takes_properties_by_name_and_saves_what_spectrel_saves(self):
        with spectrel.Control(600, 300) as control:
            control["VisType"] = "vtFFTGlass"
            control["ScaleFont.Size"] = 9
            control.border = "lowered"
            control.level_range = (-72, -9)
            self.assertEqual(control.mode, "glass")
            self.assertEqual(control["BorderStyle"], "bLowered")
            self.assertEqual(control["GridYMax"], "80")
            self.assertEqual(control.level_range, (-72.0, -9.0))
            saved = control.save()
            path = os.path.join(self.dir, "doc.cfb")
            self.run_spectrel("save", "--set", "VisType=vtFFTGlass", "--set", "ScaleFont.Size=9", "--border", "lowered",
                              "--ymin", "-72", "--ymax", "-9", path)
            self.assertEqual(saved, open(path, "rb").read())
            with self.assertRaises(spectrel.SpectrelError) as refused:
                control["ArrayFrequency"] = 8000
            self.assertEqual(refused.exception.status, 7)  # read-only
            with self.assertRaises(spectrel.SpectrelError):
                control["VisType"] = "vtNothing"
            with self.assertRaises(ValueError):
                control.mode = "bars"
        with spectrel.Control(200, 100) as other:
            other.load(path)
            self.assertEqual(other.size, (600, 300))
            self.assertEqual(other.mode, "glass")

    def test_a_live_control_runs_from_a_select_loop(self):
        with spectrel.Control(400, 200) as control:
            pictures, events = [], []
            control.on_picture(lambda: pictures.append(time.monotonic()))
            control.on_event(events.append)
            control.mode = "fire"
            control.live = True
            control.push(tones(4096, 44100))
            until = time.monotonic() + 0.5
            while time.monotonic() < until:
                ready, _, _ = select.select([control], [], [], 0.05)
                if ready:
                    control.dispatch()
            self.assertGreaterEqual(len(pictures), 3)
            control.pointer("move", 100, 50, 1000)
            self.assertEqual([e.kind for e in events], ["move"])
            self.assertEqual((events[0].x, events[0].y), (100, 50))
            self.assertGreater(events[0].x_value, 0)
            image = control.draw("RGBA")
            self.assertEqual(image.shape, (200, 400, 4))
            self.assertTrue((image[:, :, 3] == 255).all())

    def test_arrays_lists_and_names_as_a_user_gives_them_mean_what_they_say(self):
        samples = tones(8192, 8000, 440, 1000)
        expected = spectrel.levels(samples, 8000, window="hanning")
        same = [
            ("a list of ints", dict(samples=samples.tolist())),
            ("int64 values", dict(samples=samples.astype(np.int64))),
            ("big-endian int16", dict(samples=samples.astype(">i2"))),
            ("a Fortran-ordered array", dict(samples=np.asfortranarray(samples))),
            ("every other frame of twice as many", dict(samples=np.repeat(samples, 2, axis=0)[::2])),
            ("the window as sox names it", dict(window="hann")),
            ("the window in capitals", dict(window="HANNING")),
            ("the rate as a float", dict(rate=8000.0)),
        ]
        for what, change in same:
            arguments = dict(dict(samples=samples, rate=8000, window="hanning"), **change)
            self.assertTrue(np.array_equal(spectrel.levels(**arguments), expected), what)
        self.assertTrue(np.array_equal(spectrel.render(samples, 8000, mode="analog"),
                                       spectrel.render(samples, 8000, mode="waveform")))

    def test_what_cannot_be_meant_is_refused_with_a_clear_error(self):
        samples = tones(8192, 8000)
        cases = [
            ("integers beyond 16 bits", ValueError,
             lambda: spectrel.levels(samples.astype(np.int32) * 4, 8000)),
            ("8-bit samples", TypeError, lambda: spectrel.levels(samples.astype(np.int8), 8000)),
            ("unsigned samples", TypeError, lambda: spectrel.levels(np.zeros(4096, np.uint16), 8000)),
            ("complex samples", TypeError, lambda: spectrel.levels(np.zeros(4096, complex), 8000)),
            ("channels first", ValueError, lambda: spectrel.levels(samples.T, 8000)),
            ("three channels", ValueError, lambda: spectrel.levels(np.zeros((4096, 3), np.int16), 8000)),
            ("no frames", ValueError, lambda: spectrel.levels(np.zeros(0, np.int16), 8000)),
            ("a rate beyond a C int", spectrel.SpectrelError, lambda: spectrel.levels(samples, 2**32 + 8000)),
            ("a rate with a fraction", TypeError, lambda: spectrel.levels(samples, 8000.5)),
            ("a rate the control refuses", spectrel.SpectrelError, lambda: spectrel.levels(samples, 0)),
            ("a moment before the start", ValueError, lambda: spectrel.levels(samples, 8000, at=-0.5)),
            ("a moment that is not a number", ValueError, lambda: spectrel.levels(samples, 8000, at=float("nan"))),
            ("a moment past the end", ValueError, lambda: spectrel.levels(samples, 8000, at=2)),
            ("a picture wider than a C int", spectrel.SpectrelError,
             lambda: spectrel.render(samples, 8000, size=(2**32 + 600, 300))),
            ("an unknown format", ValueError, lambda: spectrel.render(samples, 8000, format="rgb24")),
            ("an unknown mode", ValueError, lambda: spectrel.render(samples, 8000, mode="bars")),
            ("an unknown property", spectrel.SpectrelError, lambda: spectrel.render(samples, 8000, settings={"No": 1})),
        ]
        for what, error, call in cases:
            with self.assertRaises(error, msg=what) as raised:
                call()
            if error is spectrel.SpectrelError:
                self.assertIn(raised.exception.status, (3, 6), what)
        with spectrel.Control(600, 300) as control:
            control.push(samples)
            with self.assertRaises(TypeError):
                control.advance(1.5, 30)  # a fraction of frames would be cut off
            with self.assertRaises(ValueError):
                control.pointer("click", 10, 10)
            with self.assertRaises(spectrel.SpectrelError):
                control.pointer("move", 2**32 + 10, 10)

    def test_the_version_is_the_librarys(self):
        self.assertRegex(spectrel.version(), r"^2\.\d+\.\d+$")
        self.assertIn(spectrel.version().rsplit(".", 1)[0], self.run_spectrel("--version"))


if __name__ == "__main__":
    unittest.main()
