#!/usr/bin/python3
"""The control used from a fresh prefix, as a user outside this tree uses it: installed there by
cmake --install, an outside C program built through pkg-config and through CMake, the Qt and GTK
applications built through CMake, and a Python script, each checked pixel for pixel against the
installed spectrel render. Nothing they load may come from the build tree.

usage: install_test.py BUILD_DIR SOURCE_DIR WIDGET_TEST
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

BUILD, SOURCE, WIDGET_TEST = sys.argv[1:4]
del sys.argv[1:4]


def run(*command, env=None, cwd=None):
    result = subprocess.run(command, capture_output=True, text=True, env=env, cwd=cwd)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result.stdout


def write_tone(path, seconds=2, rate=44100):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        frames = bytearray()
        for i in range(seconds * rate):
            t = i / rate
            frames += struct.pack("<hh", int(16000 * math.sin(2 * math.pi * 1000 * t)),
                                  int(8000 * math.sin(2 * math.pi * 3000 * t)))
        w.writeframes(bytes(frames))


class InstalledControl(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="spectrel-install-")
        cls.work = cls.folder.name
        cls.prefix = os.path.join(cls.work, "prefix")
        run("cmake", "--install", BUILD, "--prefix", cls.prefix)
        cls.env = dict(os.environ)
        for variable in ("LD_LIBRARY_PATH", "PYTHONPATH", "SPECTREL_LIBRARY", "PKG_CONFIG_PATH", "CMAKE_PREFIX_PATH"):
            cls.env.pop(variable, None)
        cls.env["ONDREL_REGISTRY"] = os.path.join(cls.work, "registry.db")  # no user's registration
        cls.spectrel = os.path.join(cls.prefix, "bin", "spectrel")
        cls.tone = os.path.join(cls.work, "tone.wav")
        write_tone(cls.tone)
        # The frames every check is held against: a picture every 0.1 s, fire bars.
        cls.frames = os.path.join(cls.work, "frames.raw")
        run(cls.spectrel, "render", cls.tone, "--mode", "fire", "--fps", "10", "--geometry", "600x300", "--raw",
            cls.frames, env=cls.env)
        with open(cls.frames, "rb") as f:
            cls.raw = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def frame(self, index):
        size = 600 * 300 * 3
        return self.raw[index * size:(index + 1) * size]

    def test_the_prefix_holds_everything_and_nothing_points_into_the_build_tree(self):
        for path in ["bin/spectrel", "lib/libspectrel.so.2", "lib/libondrelplatform.so",
                     "lib/ondrelspectrel2/OndrelSpectrel2.so", "include/ondrelspectrel2/spectrel.h",
                     "include/ondrelspectrel2/OndrelSpectrel2.h", "include/ondrelspectrel2/OndrelSpectrel2Levels.h",
                     "include/ondrelspectrel2/platform/com/ComPtr.h", "lib/pkgconfig/ondrelspectrel2.pc",
                     "lib/cmake/OndrelSpectrel2/OndrelSpectrel2Config.cmake", "share/man/man1/spectrel.1",
                     "share/bash-completion/completions/spectrel"]:
            self.assertTrue(os.path.exists(os.path.join(self.prefix, path)), path)
        build = os.path.realpath(BUILD)
        for folder, _, names in os.walk(self.prefix):
            for name in names:
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    if f.read(4) != b"\x7fELF":
                        continue
                dynamic = run("readelf", "-d", path)
                self.assertNotIn(build, dynamic, path)
                # What it needs of ours, it needs by a name with the major version in it.
                for needed in ("libspectrel.so", "libondrelplatform.so"):
                    self.assertNotIn(f"[{needed}]", dynamic, path)
                # Nor does any path of the trees it was built from lie in its code or data (only the
                # debugging information names the sources, as in any build that keeps it).
                stripped = os.path.join(self.work, "stripped")
                run("objcopy", "--strip-debug", path, stripped)
                with open(stripped, "rb") as f:
                    contents = f.read()
                for tree in {build, os.path.realpath(SOURCE)}:
                    self.assertFalse(tree.encode() in contents, f"{path} names {tree}")
        # The installed spectrel takes the installed module, unregistered.
        self.assertIn(os.path.join(self.prefix, "lib/ondrelspectrel2/OndrelSpectrel2.so"),
                      run(self.spectrel, "registry", env=self.env))
        self.assertIn("2.0", run(self.spectrel, "--version", env=self.env))

    def test_every_public_header_is_installed_and_compiles_on_its_own(self):
        include = os.path.join(self.prefix, "include", "ondrelspectrel2")
        public = os.path.join(SOURCE, "include")
        for folder, _, names in os.walk(public):
            for name in names:
                if name.endswith(".h"):
                    relative = os.path.relpath(os.path.join(folder, name), public)
                    self.assertTrue(os.path.exists(os.path.join(include, relative)), relative)
        env = dict(self.env, PKG_CONFIG_PATH=os.path.join(self.prefix, "lib", "pkgconfig"))
        flags = run("pkg-config", "--cflags", "ondrelspectrel2-platform", env=env).split()
        source = os.path.join(self.work, "one-header")

        def compiles(compiler, header, *options):
            with open(source, "w") as f:
                f.write(f"#include <{header}>\n")
            run(compiler, *options, "-Wall", "-Werror", "-fsyntax-only", "-x", "c" if compiler == "cc" else "c++", source,
                env=env)

        for name in sorted(os.listdir(public)):
            if name.endswith(".h"):
                compiles("c++", name, *flags)
        compiles("cc", "spectrel.h", "-I" + include)
        compiles("c++", "spectrel.h", "-I" + include)

    def test_a_moved_prefix_uses_its_own_module_and_never_one_of_the_build_tree(self):
        moved = os.path.join(self.work, "moved")
        shutil.copytree(self.prefix, moved, symlinks=True)
        spectrel = os.path.join(moved, "bin", "spectrel")
        module = os.path.join(moved, "lib/ondrelspectrel2/OndrelSpectrel2.so")
        self.assertIn("commands use " + module, run(spectrel, "registry", env=self.env))
        picture = os.path.join(self.work, "moved.png")
        run(spectrel, "render", "--mode", "fire", "-o", picture, env=self.env)
        self.assertTrue(os.path.getsize(picture) > 0)
        # Without its module, it says so: the build tree it came from is not where it looks.
        os.remove(module)
        result = subprocess.run([spectrel, "render", "-o", picture], capture_output=True, text=True, env=self.env)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("is not registered and no OndrelSpectrel2.so lies beside spectrel", result.stderr)
        self.assertNotIn(os.path.realpath(BUILD), result.stderr)
        shutil.rmtree(moved)

    def check_picture(self, program, what):
        out = os.path.join(self.work, what + ".rgb")
        run(program, self.tone, "15", "10", out, "VisType=vtFFTFire", env=self.env)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), self.frame(15), what)

    def test_an_outside_program_builds_through_pkg_config(self):
        env = dict(self.env, PKG_CONFIG_PATH=os.path.join(self.prefix, "lib", "pkgconfig"))
        flags = run("pkg-config", "--cflags", "--libs", "ondrelspectrel2", env=env).split()
        program = os.path.join(self.work, "pkg-config", "spectrel-picture")
        os.makedirs(os.path.dirname(program))
        run("cc", "-std=c99", "-Wall", "-Werror", os.path.join(SOURCE, "examples/c/spectrel_picture.c"), "-o", program,
            *flags, env=env)
        self.check_picture(program, "pkg-config")

    def build_with_cmake(self, example):
        build = os.path.join(self.work, "cmake-" + example)
        run("cmake", "-S", os.path.join(SOURCE, "examples", example), "-B", build, "-G", "Ninja",
            "-DCMAKE_PREFIX_PATH=" + self.prefix, "-DCMAKE_BUILD_TYPE=Release", env=self.env)
        run("cmake", "--build", build, env=self.env)
        return build

    def test_an_outside_program_builds_through_cmake(self):
        build = self.build_with_cmake("c")
        self.check_picture(os.path.join(build, "spectrel-picture"), "cmake")

    def test_the_qt_and_gtk_applications_build_through_cmake_and_show_what_spectrel_renders(self):
        env = dict(self.env,
                   SPECTREL_QT_EXAMPLE=os.path.join(self.build_with_cmake("qt"), "spectrel-qt"),
                   SPECTREL_GTK_EXAMPLE=os.path.join(self.build_with_cmake("gtk"), "spectrel-gtk"),
                   SPECTREL_COMPARE=self.spectrel)
        run(WIDGET_TEST, env=env)

    def python_folder(self):
        """The folder under the prefix that holds the installed package spectrel/."""
        found = [os.path.relpath(folder, self.prefix) for folder, names, _ in os.walk(os.path.join(self.prefix, "lib"))
                 if "spectrel" in names and os.path.exists(os.path.join(folder, "spectrel", "__init__.py"))]
        self.assertEqual(len(found), 1, found)
        return found[0]

    def test_the_python_module_lies_where_debians_python_looks_under_usr_local_and_usr(self):
        searched = run("/usr/bin/python3", "-c", "import sys; print('\\n'.join(sys.path))", env=self.env).split("\n")
        for system in ("/usr/local", "/usr"):
            self.assertIn(os.path.join(system, self.python_folder()), searched, system)

    def test_a_python_script_uses_the_installed_module(self):
        env = dict(self.env, PYTHONPATH=os.path.join(self.prefix, self.python_folder()), PYTHONDONTWRITEBYTECODE="1")
        script = ("import sys, wave, numpy as np, spectrel\n"
                  "w = wave.open(sys.argv[1])\n"
                  "samples = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').reshape(-1, 2)\n"
                  "with spectrel.Control(600, 300) as c:\n"
                  "    c.mode = 'fire'\n"
                  "    c.push(samples)\n"
                  "    c.end_audio()\n"
                  "    c.advance(15, 10)\n"
                  "    sys.stdout.buffer.write(c.draw().tobytes())\n")
        picture = subprocess.run(["/usr/bin/python3", "-c", script, self.tone], capture_output=True, env=env)
        self.assertEqual(picture.returncode, 0, picture.stderr.decode())
        self.assertEqual(picture.stdout, self.frame(15))
        # And the module's own tests, against the installed spectrel.
        run("/usr/bin/python3", "-m", "unittest", "test_spectrel", cwd=os.path.join(SOURCE, "tests/sdk/python"),
            env=dict(env, SPECTREL_BINARY=self.spectrel))


if __name__ == "__main__":
    unittest.main()
