#!/usr/bin/env python3
"""Hostile files and failed runs against the spectrel binary: one row for each way an attacker's
file, a kill at a random moment, a full disk or another user's link once broke a promise. Every
input is built here, at test time, in a scratch folder; nothing large is kept in the tree.

    hostile_table.py --spectrel BINARY --module MODULE [ROW...]

Each row prints "row N passed" or "row N failed: why"; the last line counts them. A row that
needs what this machine lacks (the superuser, a C compiler) says it is skipped.
"""
import argparse
import os
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compound  # noqa: E402

# Far more CPU time than any row takes when the promise holds; a run past it is a hang.
CPU_GUARD_SECONDS = 30


class Failed(Exception):
    pass


class Skipped(Exception):
    pass


def check(condition, why):
    if not condition:
        raise Failed(why)


class Runner:
    def __init__(self, spectrel, module, scratch):
        self.spectrel = spectrel
        self.module = module
        self.scratch = scratch
        self.env = dict(os.environ, ONDREL_REGISTRY=os.path.join(scratch, "registry.db"))

    def path(self, *names):
        return os.path.join(self.scratch, *names)

    def run(self, *args, stdin=None, limits=None, wait=True):
        """Runs spectrel with args; (status as the shell shows it, stdout, stderr, peak MB)."""
        def prepare():
            resource.setrlimit(resource.RLIMIT_CPU, (CPU_GUARD_SECONDS, CPU_GUARD_SECONDS))
            for kind, value in (limits or {}).items():
                resource.setrlimit(kind, (value, value))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        out, err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
        process = subprocess.Popen([self.spectrel, *args], stdin=stdin or subprocess.DEVNULL, stdout=out,
                                   stderr=err, env=self.env, preexec_fn=prepare, cwd=self.scratch)
        if not wait:
            return process
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = 0
        out.seek(0)
        err.seek(0)
        code = os.waitstatus_to_exitcode(status)
        return (code if code >= 0 else 128 - code), out.read().decode(errors="replace"), \
            err.read().decode(errors="replace"), usage.ru_maxrss / 1024

    def expect_one_line_refusal(self, result, words, what):
        status, out, err, _ = result
        check(status == 2, "%s: exit status %d, not 2 (%s)" % (what, status, err.strip()[:200]))
        check(err.count("\n") == 1, "%s: not one line on standard error: %r" % (what, err[:300]))
        check(words in err, "%s: %r does not say %r" % (what, err.strip(), words))

    def wav(self, name, seconds):
        """A stereo WAV of a moving tone."""
        rate = 44100
        frames = int(rate * seconds)
        samples = bytearray()
        for i in range(frames):
            v = int(9000 * ((i * 440 // rate + i) % 200 - 100) / 100)
            samples += struct.pack("<hh", v, -v)
        data = bytes(samples)
        header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + \
            struct.pack("<IHHIIHH", 16, 1, 2, rate, rate * 4, 4, 16) + b"data" + struct.pack("<I", len(data))
        with open(self.path(name), "wb") as f:
            f.write(header + data)
        return self.path(name)


def png(width, height, extra=b"", rows=True):
    """An 8-bit RGB PNG of black rows, deflated as it goes; extra chunks go before the rows."""
    def chunk(kind, data, declared=None):
        return struct.pack(">I", len(data) if declared is None else declared) + kind + data + \
            struct.pack(">I", zlib.crc32(kind + data))
    head = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) + extra
    if not rows:
        return head
    packer = zlib.compressobj(9)
    row = bytes(1 + 3 * width)
    body = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()
    return head + chunk(b"IDAT", body) + chunk(b"IEND", b"")


def names_in(folder):
    return sorted(os.listdir(folder))


def snapshot(folder):
    contents = {}
    for root, _, files in os.walk(folder):
        for name in files:
            with open(os.path.join(root, name), "rb") as f:
                contents[os.path.relpath(os.path.join(root, name), folder)] = f.read()
    return contents


def wait_for_frames(folder, count, process, started, seconds=20):
    """Waits until a run started at started (time.time_ns()) has written count frames under
    folder, wherever it puts them (or has ended)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and process.poll() is None:
        written = 0
        for root, _, files in os.walk(folder):
            for name in files:
                try:
                    fresh = os.stat(os.path.join(root, name)).st_mtime_ns >= started
                except OSError:
                    continue
                written += fresh and "frame-" in name
        if written >= count:
            return
        time.sleep(0.01)


# ---- the rows


def row1(r):
    """Compound files whose directory is a long chain or deep nesting: one line, no crash."""
    shapes = {
        "34 000 streams chained by right siblings": compound.chain(34000),
        "100 000 streams chained by left siblings": compound.chain(100000, "left"),
        "120 000 storages nested": compound.nested(120000),
    }
    for what, entries in shapes.items():
        with open(r.path("hostile.ctl"), "wb") as f:
            f.write(compound.build(entries))
        for args in (["show", "hostile.ctl"], ["render", "--load", "hostile.ctl", "-o", "out.png"],
                     ["save", "--load", "hostile.ctl", "saved.ctl"]):
            r.expect_one_line_refusal(r.run(*args), "damaged", "%s, %s" % (what, args[0]))
    check(not os.path.exists(r.path("out.png")) and not os.path.exists(r.path("saved.ctl")), "an output was written")


def row2(r):
    """A balanced directory of 125 000 streams (16 MB) is refused well within the CPU guard."""
    with open(r.path("wide.ctl"), "wb") as f:
        f.write(compound.build(compound.balanced(125000)))
    r.expect_one_line_refusal(r.run("show", "wide.ctl"), "damaged", "125 000 streams")


def row3(r):
    """A 57-byte PNG whose sPLT chunk declares 2 GB: refused without the memory it asks for."""
    sPLT = struct.pack(">I", 0x7FFFFFF0) + b"sPLT" + b"x" * 4
    with open(r.path("splt.png"), "wb") as f:
        f.write(png(1, 1, sPLT, rows=False))
    check(os.path.getsize(r.path("splt.png")) < 64, "the file is not tiny")
    result = r.run("sheet", "-o", "sheet.png", "a=splt.png")
    r.expect_one_line_refusal(result, "splt.png", "sheet")
    check(result[3] < 200, "peak memory %.0f MB" % result[3])


def row4(r):
    """A set or stored extent of 11 500 000 HIMETRIC high: refused when set, held to the largest
    size when loaded, a 600 x 300 picture in little memory either way."""
    set_run = r.run("render", "--geometry", "600x300", "--set", "_cy=11500000", "-o", "set.png")
    check(set_run[3] < 300, "render --set: peak memory %.0f MB" % set_run[3])
    r.expect_one_line_refusal(set_run, "above the control's largest size; it keeps 216747", "render --set")
    check(r.run("save", "plain.ctl")[0] == 0, "save failed")
    with open(r.path("plain.ctl"), "rb") as f:
        saved = f.read()
    extent = struct.pack("<ii", 15875, 7938)
    check(saved.count(extent) == 1, "the saved control's extent is not where it was expected")
    with open(r.path("tall.ctl"), "wb") as f:
        f.write(saved.replace(extent, struct.pack("<ii", 15875, 11500000)))
    load_run = r.run("render", "--geometry", "600x300", "--load", "tall.ctl", "-o", "load.png")
    check(load_run[0] == 0, "render --load: %s" % load_run[2].strip())
    check(load_run[3] < 300, "render --load: peak memory %.0f MB" % load_run[3])


def row5(r):
    """--frames --force over an earlier run, killed or on a full disk: the old sequence stays."""
    r.wav("short.wav", 1.0)
    r.wav("long.wav", 20.0)
    check(r.run("render", "short.wav", "--geometry", "160x100", "--fps", "30", "--frames", "seq")[0] == 0,
          "the first run failed")
    before = snapshot(r.path("seq"))
    for sig in (signal.SIGKILL, signal.SIGTERM, signal.SIGINT):
        started = time.time_ns()
        process = r.run("render", "long.wav", "--geometry", "320x200", "--fps", "50", "--jobs", "4",
                        "--mode", "fire", "--force", "--frames", "seq", wait=False)
        wait_for_frames(r.path("seq"), 20, process, started)
        process.send_signal(sig)
        process.wait()
        check(snapshot(r.path("seq")) == before if sig != signal.SIGKILL else
              {k: v for k, v in snapshot(r.path("seq")).items() if ".spectrel-" not in k} == before,
              "after %s the old sequence and index changed" % signal.Signals(sig).name)
    full = r.run("render", "long.wav", "--geometry", "640x400", "--fps", "50", "--force", "--frames", "seq",
                 limits={resource.RLIMIT_FSIZE: 8192})
    check(full[0] == 2, "the full disk was not reported (%d)" % full[0])
    check({k: v for k, v in snapshot(r.path("seq")).items() if ".spectrel-" not in k} == before,
          "after a full disk the old sequence and index changed")


def row6(r):
    """Another user's link in a sticky shared folder is not followed as root: the file stays."""
    if os.geteuid() != 0:
        raise Skipped("needs the superuser, to make another user's link")
    shared = r.path("shared")
    os.mkdir(shared)
    os.chmod(shared, 0o1777)
    secret = r.path("secret")
    with open(secret, "w") as f:
        f.write("only root may read this")
    os.chmod(secret, 0o600)
    os.symlink(secret, os.path.join(shared, "out.png"))
    os.lchown(os.path.join(shared, "out.png"), 65534, 65534)
    r.expect_one_line_refusal(r.run("render", "--geometry", "100x60", "-o", os.path.join(shared, "out.png")),
                              "not followed", "render -o")
    with open(secret) as f:
        check(f.read() == "only root may read this", "the linked file was replaced")


def row7(r):
    """Interrupts leave no temporaries, whatever the number of workers; a kill's go with the next run."""
    r.wav("long.wav", 20.0)
    for jobs in ("2", "200"):
        folder = r.path("frames" + jobs)
        started = time.time_ns()
        process = r.run("render", "long.wav", "--geometry", "320x200", "--fps", "100", "--jobs", jobs,
                        "--frames", folder, wait=False)
        wait_for_frames(r.scratch, 30, process, started)
        process.send_signal(signal.SIGINT)
        process.wait()
        left = [n for n in names_in(r.scratch) if n.startswith(".")]
        check(not left, "--jobs %s: left %s" % (jobs, left[:3]))
        # A run that had finished its frames when the interrupt came completes the folder first.
        if os.path.exists(folder):
            check(os.path.exists(os.path.join(folder, "frames.csv")),
                  "--jobs %s: the new folder is left half written, without its index" % jobs)
            with open(os.path.join(folder, "frames.csv")) as f:
                rows = f.read().splitlines()[1:]
            frames = [n for n in names_in(folder) if n.startswith("frame-")]
            check(len(frames) == len(rows) and len(rows) > 0,
                  "--jobs %s: the new folder is left half written (%d frames, %d rows, status %d)" %
                  (jobs, len(frames), len(rows), process.returncode))
    process = r.run("render", "long.wav", "--geometry", "320x200", "--fps", "30", "--video", "v.mp4", wait=False)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and not any(".v.mp4." in n for n in names_in(r.scratch)):
        time.sleep(0.01)
    time.sleep(0.2)
    process.kill()
    process.wait()
    check(any(".v.mp4." in n for n in names_in(r.scratch)), "the killed video run left nothing to clean up")
    check(r.run("render", "--geometry", "100x60", "-o", "after.png")[0] == 0, "the next run failed")
    left = [n for n in names_in(r.scratch) if n.startswith(".")]
    check(not left, "the next run into the folder left %s" % left)


def row8(r):
    """An output that is the run's own input is refused, and the input stays."""
    r.wav("in.wav", 0.5)
    with open(r.path("in.wav"), "rb") as f:
        sound = f.read()
    # A picture's name that is the sound file through a hard link.
    os.link(r.path("in.wav"), r.path("same.png"))
    r.expect_one_line_refusal(r.run("render", "in.wav", "-o", "same.png"), "input", "-o same.png")
    r.expect_one_line_refusal(r.run("render", "in.wav", "--raw", "in.wav"), "input", "--raw in.wav")
    with open(r.path("in.wav"), "rb") as f:
        check(f.read() == sound, "the input was replaced")


def row9(r):
    """A module whose path holds a newline is refused at registration, and nothing is stored."""
    folder = r.path("new\nline")
    os.mkdir(folder)
    shutil.copy(r.module, folder)
    module = os.path.join(folder, os.path.basename(r.module))
    r.expect_one_line_refusal(r.run("register", module), "registry", "register")
    shown = r.run("registry", "HKEY_CLASSES_ROOT\\CLSID\\{F9C9C079-500A-4AD5-86C4-75DD4FC48892}")
    check(shown[0] == 2, "the class was registered after all")


def row10(r):
    """A replaced file never keeps its set-user-id bit."""
    with open(r.path("tool"), "w") as f:
        f.write("old")
    os.chmod(r.path("tool"), 0o4755)
    check(r.run("render", "--geometry", "100x60", "-o", "tool")[0] == 0, "render -o failed")
    mode = os.stat(r.path("tool")).st_mode & 0o7777
    check(mode == 0o755, "the new file's mode is %o" % mode)


def row11(r):
    """A sheet of 30 pictures of 8192 x 8192 is refused before any is decoded."""
    with open(r.path("big.png"), "wb") as f:
        f.write(png(8192, 8192))
    result = r.run("sheet", "-o", "sheet.png", *["p%d=big.png" % i for i in range(30)])
    r.expect_one_line_refusal(result, "larger", "sheet")
    check(result[3] < 200, "peak memory %.0f MB" % result[3])


SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
static void note(const char* what, const char* a, const char* b) {
  FILE* f = fopen(getenv("SYNC_LOG"), "a");
  if (f) { fprintf(f, "%s %s %s\n", what, a, b ? b : ""); fclose(f); }
}
static void note_fd(const char* what, int fd) {
  char link[64], path[4096] = "";
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n > 0) path[n] = 0;
  note(what, path, 0);
}
int fsync(int fd) { note_fd("fsync", fd); return ((int (*)(int))dlsym(RTLD_NEXT, "fsync"))(fd); }
int fdatasync(int fd) { note_fd("fsync", fd); return ((int (*)(int))dlsym(RTLD_NEXT, "fdatasync"))(fd); }
int rename(const char* a, const char* b) {
  note("rename", a, b);
  return ((int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename"))(a, b);
}
"""


def row12(r):
    """A saved control is flushed before its rename and its folder after it."""
    compiler = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    if not compiler:
        raise Skipped("needs a C compiler for the system-call log")
    with open(r.path("shim.c"), "w") as f:
        f.write(SHIM)
    built = subprocess.run([compiler, "-shared", "-fPIC", "-O1", "-o", r.path("shim.so"), r.path("shim.c"), "-ldl"],
                           capture_output=True, text=True)
    if built.returncode != 0:
        raise Skipped("the system-call log does not build: " + built.stderr.strip()[:200])
    log = r.path("sync.log")
    r.env = dict(r.env, LD_PRELOAD=r.path("shim.so"), SYNC_LOG=log)
    try:
        check(r.run("save", "kept.ctl")[0] == 0, "save failed")
    finally:
        del r.env["LD_PRELOAD"]
    with open(log) as f:
        lines = [line.split(" ") for line in f.read().splitlines()]
    target = os.path.realpath(r.path("kept.ctl"))
    def real(path):
        return os.path.realpath(os.path.join(r.scratch, path))
    renames = [i for i, l in enumerate(lines) if l[0] == "rename" and real(l[2]) == target]
    check(len(renames) == 1, "no single rename onto the saved control: %s" % lines)
    at = renames[0]
    temporary = real(lines[at][1])
    check(any(l[0] == "fsync" and real(l[1]) == temporary for l in lines[:at]),
          "the file was not flushed before the rename")
    check(any(l[0] == "fsync" and real(l[1]) == real(".") for l in lines[at + 1:]),
          "the folder was not flushed after the rename")


ROWS = [row1, row2, row3, row4, row5, row6, row7, row8, row9, row10, row11, row12]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--spectrel", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("rows", nargs="*", type=int)
    args = parser.parse_args()
    chosen = args.rows or range(1, len(ROWS) + 1)
    passed = failed = skipped = 0
    for number in chosen:
        scratch = tempfile.mkdtemp(prefix="spectrel-hostile-")
        row = ROWS[number - 1]
        try:
            row(Runner(os.path.abspath(args.spectrel), os.path.abspath(args.module), scratch))
            print("row %d passed: %s" % (number, row.__doc__.strip().splitlines()[0]))
            passed += 1
        except Failed as e:
            print("row %d failed: %s" % (number, e))
            failed += 1
        except (OSError, ValueError, KeyError) as e:
            print("row %d failed: %s: %s" % (number, type(e).__name__, e))
            failed += 1
        except Skipped as e:
            print("row %d skipped: %s" % (number, e))
            skipped += 1
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        sys.stdout.flush()
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
