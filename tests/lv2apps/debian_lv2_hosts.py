#!/usr/bin/env python3
"""The built LV2 bundle in the LV2 hosts that Debian ships, driven as their users drive them:
lv2file renders a file, jalv's console sets the ports under JACK's dummy backend, jalv.gtk3
and jalv.qt5 embed the UI under Xvfb, Audacity
applies the plug-in through a user preset under Xvfb, scripted through mod-script-pipe,
GStreamer's lv2 element renders a file through gst-launch-1.0, and PipeWire's filter-chain
plays the shipped configuration's sink headless. What they render is compared with the VST3 bundle rendered by tuvren-render.

Each host runs in a process group of its own, is ended by its process id, and every step has
a time limit: a host that hangs fails its case with a message and never blocks the run. All
files stay in the work folder (in the build tree).

    debian_lv2_hosts.py --build BUILD_DIR --lv2 BUNDLE --vst3 BUNDLE [--only lv2file|jalv|jalv-ui|jalv-ui-scaled|audacity|gstreamer|pipewire]...
"""

import argparse
import base64
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback

URI = "urn:studioquarn:xrtuvren"
RATE = 48000
TUNED = {"tone": 4, "amount": -6, "output": 3}


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# --- processes ------------------------------------------------------------------------------

class Host:
    """A host process in a group of its own, ended by its process id when the case ends."""

    def __init__(self, name, args, env, log_path, stdin=None, cwd=None):
        self.name = name
        self.log_path = log_path
        # A host this release does not ship, or that was never installed, is named as missing,
        # not taken for a fault of the plug-in's.
        check(shutil.which(args[0], path=env.get("PATH")) is not None,
              f"{args[0]} is missing (not on the PATH; scripts/install-deps.sh --tests installs it)")
        self.log = open(log_path, "wb")
        self.process = subprocess.Popen(args, env=env, cwd=cwd, stdin=stdin, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)

    @property
    def pid(self):
        return self.process.pid

    def alive(self):
        return self.process.poll() is None

    def wait(self, seconds, step):
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.end()
            raise Failure(f"{self.name} hung in '{step}' (no end after {seconds} s); ended it (pid {self.pid}, log {self.log_path})")

    def end(self):
        if self.alive():
            for sig in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.killpg(self.pid, sig)
                except ProcessLookupError:
                    break
                try:
                    self.process.wait(timeout=5)
                    break
                except subprocess.TimeoutExpired:
                    continue
        self.log.close()


def run(name, args, env, log_path, seconds, cwd=None):
    """Runs a command to its end within a time limit; returns its exit code and output."""
    host = Host(name, args, env, log_path, cwd=cwd)
    try:
        code = host.wait(seconds, " ".join(args[:2]))
    finally:
        host.end()
    with open(log_path, "rb") as f:
        return code, f.read().decode("utf-8", "replace")


def wait_until(condition, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.1)
    raise Failure(f"timed out after {seconds} s waiting for {what}")


# --- float WAV files ------------------------------------------------------------------------

def write_wav(path, channels):
    frames = len(channels[0])
    data = bytearray()
    for i in range(frames):
        for c in channels:
            data += struct.pack("<f", c[i])
    fmt = struct.pack("<HHIIHH", 3, len(channels), RATE, RATE * 4 * len(channels), 4 * len(channels), 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def read_wav(path, allow_pcm=False):
    """The channels of a 32-bit float WAV (plain or extensible), as lists of floats; with
    allow_pcm, also of a 32-bit integer one (as jack_rec records), scaled to +-1."""
    with open(path, "rb") as f:
        blob = f.read()
    check(blob[:4] == b"RIFF" and blob[8:12] == b"WAVE", f"{path} is no WAV file")
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(blob):
        tag, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = blob[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = body
        elif tag == b"data":
            data = body
        pos += 8 + size + (size & 1)
    check(fmt is not None and data is not None, f"{path} has no format or no data")
    code, channels, _, _, _, bits = struct.unpack("<HHIIHH", fmt[:16])
    if code == 0xFFFE:
        code = struct.unpack("<H", fmt[24:26])[0]
    if allow_pcm and code == 1 and bits == 32:
        values = [v / 2147483648.0 for v in struct.unpack(f"<{len(data) // 4}i", data[:len(data) // 4 * 4])]
        return [list(values[c::channels]) for c in range(channels)]
    check(code == 3 and bits == 32, f"{path} is not 32-bit float (format {code}, {bits} bits)")
    values = struct.unpack(f"<{len(data) // 4}f", data[:len(data) // 4 * 4])
    return [list(values[c::channels]) for c in range(channels)]


def test_signal(seconds=2.0):
    frames = int(RATE * seconds)
    left = [0.5 * math.sin(0.013 * t) + 0.2 * math.sin(0.71 * t) for t in range(frames)]
    right = [0.4 * math.sin(0.021 * t + 1.0) - 0.25 * math.sin(0.37 * t) for t in range(frames)]
    # As floats: the same numbers the hosts read from the file.
    return [[struct.unpack("<f", struct.pack("<f", v))[0] for v in ch] for ch in (left, right)]


def first_difference(a, b):
    if len(a) != len(b):
        return f"{len(a)} channels against {len(b)}"
    for c, (x, y) in enumerate(zip(a, b)):
        if len(x) != len(y):
            return f"channel {c}: {len(x)} samples against {len(y)}"
        for i, (p, q) in enumerate(zip(x, y)):
            if struct.pack("<f", p) != struct.pack("<f", q):
                return f"channel {c} sample {i}: {p!r} against {q!r}"
    return None


def rms(samples):
    return math.sqrt(sum(s * s for s in samples) / max(1, len(samples)))


# --- the cases ------------------------------------------------------------------------------

class Context:
    def __init__(self, build, work, lv2, vst3):
        self.build = build
        self.work = work
        self.bundle = lv2
        self.vst3 = vst3
        self.render = os.path.join(build, "tools/tuvren-render/tuvren-render")
        # The built bundle alone: nothing from the user's folders.
        self.lv2_path = os.path.join(work, "lv2")
        os.makedirs(self.lv2_path, exist_ok=True)
        link = os.path.join(self.lv2_path, "XR Tuvren.lv2")
        if os.path.islink(link) or os.path.exists(link):
            os.remove(link)
        os.symlink(self.bundle, link)
        self.input = os.path.join(work, "input.wav")
        write_wav(self.input, test_signal())

    def env(self, **extra):
        env = dict(os.environ)
        env["LV2_PATH"] = self.lv2_path
        env.update(extra)
        return env

    def vst3_render(self, name, settings):
        """The VST3 bundle's render of the input at the given settings, from our own host."""
        out = os.path.join(self.work, name + ".wav")
        args = [self.render, self.input, "-o", out, "--float", "--force", "--plugin", self.vst3]
        for key, value in settings.items():
            args += [f"--{key}", str(value)]
        code, text = run("tuvren-render", args, self.env(), out + ".log", 60)
        check(code == 0, f"tuvren-render failed ({code}): {text}")
        return read_wav(out)


def case_lv2file(ctx):
    work = os.path.join(ctx.work, "lv2file")
    os.makedirs(work, exist_ok=True)

    # lv2file ends its port list with exit code 1, whatever the plug-in.
    _, text = run("lv2file", ["lv2file", "-n", URI], ctx.env(), os.path.join(work, "ports.log"), 30)
    for symbol in ("tone", "amount", "output", "bypass"):
        check(re.search(rf"\b{symbol}\b", text), f"lv2file lists no port '{symbol}':\n{text}")

    out = os.path.join(work, "tuned.wav")
    args = ["lv2file", "-i", ctx.input, "-o", out, "--ignore-clipping"]
    for key, value in TUNED.items():
        args += ["-p", f"{key}:{value}"]
    code, text = run("lv2file", args + [URI], ctx.env(), out + ".log", 60)
    check(code == 0, f"lv2file failed ({code}): {text}")

    difference = first_difference(read_wav(out), ctx.vst3_render("vst3-tuned", TUNED))
    check(difference is None, f"lv2file's render differs from the VST3's: {difference}")


def case_jalv(ctx):
    work = os.path.join(ctx.work, "jalv")
    os.makedirs(work, exist_ok=True)
    server = f"tuvren-{os.getpid()}"
    env = ctx.env(JACK_DEFAULT_SERVER=server, JACK_NO_AUDIO_RESERVATION="1", JACK_NO_START_SERVER="1")
    hosts = []

    try:
        jackd = Host("jackd", ["jackd", "--no-realtime", "-d", "dummy", "-r", str(RATE), "-p", "1024"], env,
                     os.path.join(work, "jackd.log"))
        hosts.append(jackd)
        code, text = run("jack_wait", ["jack_wait", "-w", "-t", "10"], env, os.path.join(work, "jack_wait.log"), 15)
        check(code == 0, f"JACK's dummy server did not start: {text}")

        source = Host("jack_simple_client", ["jack_simple_client"], env, os.path.join(work, "source.log"))
        hosts.append(source)
        jalv = Host("jalv", ["jalv", "-n", "tuvren", URI], env, os.path.join(work, "jalv.log"), stdin=subprocess.PIPE)
        hosts.append(jalv)

        def ports():
            return run("jack_lsp", ["jack_lsp"], env, os.path.join(work, "lsp.log"), 10)[1]

        wait_until(lambda: "tuvren:audio_in_1" in ports() and "jack_simple_client:output1" in ports(), 20, "jalv's and the source's ports")

        for a, b in (("jack_simple_client:output1", "tuvren:audio_in_1"), ("jack_simple_client:output2", "tuvren:audio_in_2")):
            code, text = run("jack_connect", ["jack_connect", a, b], env, os.path.join(work, "connect.log"), 10)
            check(code == 0, f"jack_connect {a} {b}: {text}")

        recording = os.path.join(work, "recording.wav")
        recorder = Host("jack_rec", ["jack_rec", "-f", recording, "-d", "8", "-b", "32",
                                     "tuvren:audio_out_1", "tuvren:audio_out_2"], env, os.path.join(work, "rec.log"))
        hosts.append(recorder)

        # One second at the defaults, then one at each value the console sets.
        steps = [("output", -20), ("tone", 0), ("amount", 0), ("bypass", 0)]
        time.sleep(1.5)
        for symbol, value in steps:
            jalv.process.stdin.write(f"set {symbol} {value}\n".encode())
            jalv.process.stdin.flush()
            time.sleep(1.5)
        jalv.process.stdin.write(b"controls\n")
        jalv.process.stdin.flush()
        time.sleep(0.5)
        recorder.wait(15, "recording")
        # jalv writes its console to the log as it ends. It quits on SIGTERM as on its
        # console's end: deactivates and frees the plug-in, unloads it and exits 0.
        jalv.end()
        check(jalv.process.returncode == 0, f"jalv did not quit cleanly: exit status {jalv.process.returncode}")

        with open(os.path.join(work, "jalv.log"), "rb") as f:
            console = f.read().decode("utf-8", "replace")
        check("error" not in console.lower(), f"jalv's console answered with an error:\n{console}")
        for symbol, value in steps:
            check(re.search(rf"{symbol}\s*=\s*{value}(\.0+)?\b", console),
                  f"jalv's controls do not show {symbol} = {value}:\n{console}")

        audio = read_wav(recording, allow_pcm=True)
        check(len(audio[0]) >= 6 * RATE, f"the recording is short: {len(audio[0])} frames")
        # Each set changes what the plug-in plays: the level in every second half-second
        # window differs from the one before the set.
        window = RATE // 2
        levels = [rms(audio[0][i:i + window]) for i in range(0, len(audio[0]) - window, window)]
        changes = sum(1 for a, b in zip(levels, levels[1:]) if abs(a - b) > 0.02 * max(a, b, 1e-9))
        check(changes >= len(steps), f"the recording shows {changes} changes for {len(steps)} sets: levels {levels}")
        # The output set to -20 dB: a tenth of the level at the defaults.
        at_defaults, at_minus_20 = levels[1], levels[4]
        check(abs(at_minus_20 / at_defaults - 0.1) < 0.005, f"-20 dB gave {at_minus_20 / at_defaults:.4f} of the level")
    finally:
        for host in reversed(hosts):
            host.end()


# --- jalv's windows ---------------------------------------------------------------------------

def editor_window(env, work, size="220x580"):
    """The id of the innermost window of the editor's size in the host's window, or None."""
    code, text = run("xwininfo", ["xwininfo", "-root", "-tree"], env, os.path.join(work, "windows.log"), 10)
    ids = re.findall(rf"^\s+(0x[0-9a-f]+) .*\b{size}\+", text, re.M) if code == 0 else []
    return ids[-1] if ids else None


def settled_picture(env, window, picture, what):
    """The window's picture once two reads agree and it shows more than one colour."""
    previous, deadline = None, time.monotonic() + 20
    while True:
        current = window_picture(env, window, picture)
        if current is not None and current == previous:
            code, text = run("identify", ["identify", "-format", "%k", picture], env, picture + ".colours", 10)
            if code == 0 and text.strip() not in ("", "1"):
                return
        check(time.monotonic() < deadline, f"{what} never settled")
        previous = current
        time.sleep(0.5)


def window_picture(env, window, path):
    """The window's pixels as a PNG file's bytes; None while it cannot be read (not mapped yet)."""
    code, _ = run("import", ["import", "-window", window, path], env, path + ".log", 20)
    if code != 0:
        return None
    with open(path, "rb") as f:
        return f.read()


def differing_pixels(env, a, b, work):
    code, text = run("compare", ["compare", "-metric", "AE", a, b, os.path.join(work, "difference.png")], env,
                     os.path.join(work, "compare.log"), 30)
    check(code in (0, 1), f"compare failed ({code}): {text}")
    return int(float(text.strip().split()[0]))


def ui_host_environment(ctx, work, server):
    """A work folder, and a JACK dummy server of the case's own that jalv's windows play into
    under the display: the environment for them, and the hosts started (the server)."""
    os.makedirs(work, exist_ok=True)
    env = ctx.env(JACK_DEFAULT_SERVER=f"{server}-{os.getpid()}", JACK_NO_AUDIO_RESERVATION="1",
                  JACK_NO_START_SERVER="1", XDG_RUNTIME_DIR=work)
    check(env.get("DISPLAY"), "this case needs an X display (scripts/test.sh starts Xvfb)")
    jackd = Host("jackd", ["jackd", "--no-realtime", "-d", "dummy", "-r", str(RATE), "-p", "1024"], env,
                 os.path.join(work, "jackd.log"))
    code, text = run("jack_wait", ["jack_wait", "-w", "-t", "10"], env, os.path.join(work, "jack_wait.log"), 15)
    if code != 0:
        jackd.end()
    check(code == 0, f"JACK's dummy server did not start: {text}")
    return env, [jackd]


def case_jalv_ui(ctx):
    """The UI embedded by jalv.gtk3 and jalv.qt5 (through suil) shows the VST3 editor's pixels
    for the values the host holds, including one set on jalv's command line."""
    work = os.path.join(ctx.work, "jalv-ui")
    env, hosts = ui_host_environment(ctx, work, "tuvren-ui")
    try:

        for front in ("jalv.gtk3", "jalv.qt5"):
            log = os.path.join(work, front + ".log")
            jalv = Host(front, [front, "-c", "amount=-6", URI], env, log)
            hosts.append(jalv)
            wait_until(lambda: editor_window(env, work) is not None, 20, f"{front}'s window with the editor")
            window = editor_window(env, work)
            picture = os.path.join(work, front + ".png")
            settled_picture(env, window, picture, f"{front}'s editor")

            jalv.end()
            with open(log, "rb") as f:
                console = f.read().decode("utf-8", "replace")
            # What the host holds, as its console lists it last (jalv.qt5 does not take -c).
            values = {}
            for symbol in ("tone", "amount", "output", "bypass"):
                found = re.findall(rf"^{symbol} = (-?[0-9.]+)$", console, re.M)
                check(found, f"{front} does not list {symbol}:\n{console}")
                values[symbol] = float(found[-1])
            if front == "jalv.gtk3":
                check(values["amount"] == -6, f"jalv.gtk3 did not set amount to -6: {values}")

            expected = os.path.join(work, front + "-vst3.png")
            args = [ctx.render, "--plugin", ctx.vst3, "--snapshot", expected, "-o", os.path.join(work, "unused.wav"),
                    "--force", "--tone", str(int(values["tone"])), "--amount", str(values["amount"]),
                    "--output", str(values["output"]), "--on" if values["bypass"] >= 0.5 else "--off"]
            code, text = run("tuvren-render", args, env, expected + ".log", 60)
            check(code == 0, f"tuvren-render --snapshot failed ({code}): {text}")
            differing = differing_pixels(env, picture, expected, work)
            check(differing == 0, f"{front} shows {differing} pixels unlike the VST3 editor's at {values} ({picture})")
    finally:
        for host in reversed(hosts):
            host.end()


def case_jalv_ui_scaled(ctx):
    """jalv's windows on a desktop scaled by the toolkit (GDK_SCALE, QT_SCALE_FACTOR): the
    toolkit makes the socket a whole scale larger than the UI asked, in its logical pixels, and
    gives no ui:scaleFactor. The editor must fill the socket, drawn at that many pixels, and
    look like the VST3 editor opened at that size."""
    work = os.path.join(ctx.work, "jalv-ui-scaled")
    env, hosts = ui_host_environment(ctx, work, "tuvren-scaled")
    try:

        for front, variable, scale in (("jalv.gtk3", "GDK_SCALE", 2), ("jalv.qt5", "QT_SCALE_FACTOR", 1.5),
                                       ("jalv.qt5", "QT_SCALE_FACTOR", 2)):
            name = f"{front}-{variable}-{scale}"
            width, height = round(220 * scale), round(580 * scale)
            jalv = Host(front, [front, URI], dict(env, **{variable: str(scale)}), os.path.join(work, name + ".log"))
            hosts.append(jalv)
            wait_until(lambda: editor_window(env, work, f"{width}x{height}") is not None, 20,
                       f"{name}: the editor filling the {width} x {height} socket")
            window = editor_window(env, work, f"{width}x{height}")
            picture = os.path.join(work, name + ".png")
            settled_picture(env, window, picture, f"{name}'s editor")
            jalv.end()

            expected = os.path.join(work, name + "-vst3.png")
            args = [ctx.render, "--plugin", ctx.vst3, "--snapshot", expected, "--height", str(height),
                    "-o", os.path.join(work, "unused.wav"), "--force"]
            code, text = run("tuvren-render", args, env, expected + ".log", 60)
            check(code == 0, f"tuvren-render --snapshot failed ({code}): {text}")
            # Drawn scaled, the editor's geometry is rounded at its own units and then scaled,
            # where the VST3 editor opened at that size rounds at the size itself: edges may
            # move by up to a unit, that is up to `scale` pixels, and glyphs are hinted at
            # another size. Everything else must agree: at most 1 % of the pixels may differ
            # by more than a quarter of full scale (0.2 % do at 2).
            code, text = run("compare", ["compare", "-metric", "AE", "-fuzz", "25%", picture, expected,
                                         os.path.join(work, name + "-difference.png")], env,
                             os.path.join(work, "compare.log"), 30)
            check(code in (0, 1), f"compare failed ({code}): {text}")
            differing = int(float(text.strip().split()[0]))
            check(differing <= width * height // 100,
                  f"{name}: {differing} of {width * height} pixels unlike the VST3 editor at {width} x {height} ({picture})")
    finally:
        for host in reversed(hosts):
            host.end()


# --- Audacity ---------------------------------------------------------------------------------

def audacity_version():
    """Major, minor and micro of the installed Audacity (3.2.4 on Debian 12, 3.7.3 on 13)."""
    try:
        version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "audacity"], capture_output=True, text=True, timeout=10).stdout
    except OSError:
        version = ""
    match = re.match(r"(?:\d+:)?(\d+)\.(\d+)\.(\d+)", version)
    return match.groups() if match else ("3", "2", "4")


class Audacity:
    """Audacity with a private home, its scripting module on, under the display given."""

    def __init__(self, work, env):
        self.work = work
        self.home = os.path.join(work, "home")
        shutil.rmtree(self.home, ignore_errors=True)
        self.config_dir = os.path.join(self.home, ".config", "audacity")
        self.tmp = os.path.join(self.home, "tmp")
        os.makedirs(self.config_dir)
        os.makedirs(self.tmp)
        self.env = dict(env, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_DATA_HOME=os.path.join(self.home, ".local", "share"), TMPDIR=self.tmp)
        self.process = None
        self.uid = os.getuid()

    def write_config(self):
        module = "/usr/lib/audacity/modules/mod-script-pipe.so"
        # The installed version, or Audacity greets the configuration as an older one's
        # ("Welcome to Audacity!"); new projects at the test's rate (3.7 starts at 44.1 kHz).
        major, minor, micro = audacity_version()
        text = (f"[Version]\nMajor={major}\nMinor={minor}\nMicro={micro}\n"
                "[Module]\nmod-script-pipe=1\n"
                f"[ModulePath]\nmod-script-pipe={module}\n"
                f"[ModuleDateTime]\nmod-script-pipe={time.strftime('%Y-%m-%dT%H:%M:%S', time.localtime(os.path.getmtime(module)))}\n"
                f"[Directories]\nTempDir={self.tmp}\n"
                "[GUI]\nShowSplashScreen=0\n"
                f"[SamplingRate]\nDefaultProjectSampleRate={RATE}\n"
                "[Warnings]\nFirstProjectSave=0\n"
                "[FileFormats/ExportFormat_SF1_Type]\nWAV_10000=6\n"
                "[FileFormats]\nExportFormat_SF1=WAV_10000\n")
        with open(os.path.join(self.config_dir, "audacity.cfg"), "w") as f:
            f.write(text)

    def start(self, name):
        # Pipes left by an Audacity that was ended would look ready before this one is.
        for path in self.pipes():
            if os.path.exists(path):
                os.remove(path)
        self.host = Host("audacity", ["audacity"], self.env, os.path.join(self.work, name + ".log"))
        return self.host

    def pipes(self):
        # The module makes its pipes in the system's temporary folder, named by the user id.
        base = "/tmp/audacity_script_pipe"
        return f"{base}.to.{self.uid}", f"{base}.from.{self.uid}"

    def connect(self, seconds=60):
        to_path, from_path = self.pipes()
        wait_until(lambda: os.path.exists(to_path) and os.path.exists(from_path) or not self.host.alive(), seconds,
                   "Audacity's scripting pipes")
        check(self.host.alive(), "Audacity ended before its scripting pipes opened")
        # A command sent before the main window is up gets no answer: give it time.
        time.sleep(4)
        # Audacity opens its answering pipe first and waits there for a reader; no open may
        # block here, or a host that never opens its side would hang the test.
        self.from_pipe = os.open(from_path, os.O_RDONLY | os.O_NONBLOCK)
        self.to_pipe = self.open_within(to_path, os.O_WRONLY | os.O_NONBLOCK, 30)
        os.set_blocking(self.to_pipe, True)

    def open_within(self, path, flags, seconds):
        end = time.monotonic() + seconds
        while True:
            try:
                return os.open(path, flags)
            except OSError:
                check(time.monotonic() < end and self.host.alive(), f"Audacity never opened {path}")
                time.sleep(0.2)

    def command(self, text, seconds=60):
        os.write(self.to_pipe, (text + "\n").encode())
        answer = b""
        end = time.monotonic() + seconds
        started, dialogs_checked = time.monotonic(), 0
        # A command that runs for a while shows a window of its own name ("Get Info" for
        # GetInfo, which takes seconds when many plug-ins are installed), and Audacity 3.7
        # shows its progress while it starts: neither is a dialog.
        own_window = re.sub(r"(?<=[a-z])(?=[A-Z])", " ", text.split(":")[0])
        benign = ("audacity", "input", "audacity is starting up...")
        while not answer.endswith(b"\n\n"):
            check(time.monotonic() < end, f"Audacity gave no answer to '{text}' within {seconds} s")
            # A modal dialog stops the scripting for good: look for one every few seconds.
            if time.monotonic() - started > 3 * (dialogs_checked + 1):
                dialogs_checked += 1
                dialogs = [t for t in modal_windows(self.env) if t.lower() not in benign and t != own_window]
                check(not dialogs, f"Audacity shows a dialog during '{text}': {dialogs}")
            check(self.host.alive(), f"Audacity ended during '{text}'")
            try:
                chunk = os.read(self.from_pipe, 65536)
            except BlockingIOError:
                chunk = b""
            if not chunk:
                time.sleep(0.05)
            answer += chunk
        answer = answer.decode("utf-8", "replace")
        check("BatchCommand finished: OK" in answer, f"'{text}' failed: {answer}")
        return answer

    def registry(self):
        """The plug-in registry: its sections, each a dictionary of its keys."""
        sections, current = {}, None
        path = os.path.join(self.config_dir, "pluginregistry.cfg")
        if os.path.exists(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    line = line.rstrip("\n")
                    if line.startswith("[") and line.endswith("]"):
                        current = sections.setdefault(line[1:-1], {})
                    elif "=" in line and current is not None:
                        key, value = line.split("=", 1)
                        current[key] = value
        return sections

    def end(self):
        for fd in ("to_pipe", "from_pipe"):
            if hasattr(self, fd):
                try:
                    os.close(getattr(self, fd))
                except OSError:
                    pass
        if hasattr(self, "host"):
            self.host.end()


# Audacity's list of the plug-ins its scan could not load, at the end of a scan.
NEW_PLUGINS = "New Plugins"


def modal_windows(env):
    """The titles of the named top-level windows on the display: a dialog shows here."""
    out = subprocess.run(["xwininfo", "-root", "-children"], env=env, capture_output=True, text=True, timeout=10).stdout
    return re.findall(r'^\s+0x[0-9a-f]+ "([^"]+)":', out, re.M)


def case_audacity(ctx):
    work = os.path.join(ctx.work, "audacity")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    audacity = Audacity(work, ctx.env())
    audacity.write_config()

    try:
        # The first start scans the plug-ins: ours must register as valid, with no dialog
        # about it. (Its scan checks each new plug-in in a second Audacity process, which makes
        # the scripting pipes anew, so this start is watched from outside and then ended.)
        # Audacity scans the system's folders besides LV2_PATH, so the plug-ins of other
        # makers installed there are scanned too; those it cannot load it lists in its "New
        # Plugins" dialog, which is accepted only when none of them is ours.
        audacity.start("first-start")

        def our_section():
            return next(((name, keys) for name, keys in audacity.registry().items() if keys.get("Path") == URI), None)

        def scanned():
            titles = modal_windows(audacity.env)
            return our_section() is not None and any(t in ("Audacity", NEW_PLUGINS) for t in titles)

        wait_until(lambda: scanned() or not audacity.host.alive(), 180, "Audacity's scan of the plug-ins")
        check(audacity.host.alive(), "Audacity ended during its first start")
        time.sleep(3)
        titles = modal_windows(audacity.env)
        if NEW_PLUGINS in titles:
            failed = sorted(keys.get("Path", name) for name, keys in audacity.registry().items() if keys.get("Valid") == "0")
            check(URI not in failed, f"Audacity lists the plug-in as incompatible: {failed}")
            print(f"[  note    ] audacity: its '{NEW_PLUGINS}' dialog lists {len(failed)} plug-ins of others, none of ours", flush=True)
        dialogs = [t for t in titles if t.lower() != "audacity" and t != NEW_PLUGINS]
        check(not dialogs, f"a dialog at the first start: {titles}")
        audacity.end()
        # Ended from outside, it leaves its empty project behind, which the next start
        # would offer to recover in a modal dialog.
        for name in os.listdir(audacity.tmp):
            os.remove(os.path.join(audacity.tmp, name))

        _, section = our_section()
        check(section.get("Valid") == "1" and section.get("Enabled") == "1", f"Audacity did not take the plug-in as valid: {section}")
        symbol, vendor = section.get("Symbol", ""), section.get("Vendor", "")
        check(symbol, f"no symbol in the registry: {section}")

        # A user preset with the tuned settings (Audacity 3.2.4 ignores LV2 parameters
        # written into a command): every input control port by its name, as Audacity saves
        # its own settings, under the effect's vendor and name.
        key = base64.b64encode(f"Effect_LV2_{vendor}_{symbol}".encode()).decode().replace("=", "\\=")
        params = " ".join(f'{name}="{value}"' for name, value in
                          (("Amount", TUNED["amount"]), ("Bypass", 1), ("Enabled", 1), ("Free_Wheeling", 0),
                           ("Output", TUNED["output"]), ("Tone", TUNED["tone"])))
        with open(os.path.join(audacity.config_dir, "pluginsettings.cfg"), "a") as f:
            f.write(f"[pluginsettings/base64\\:{key}/private/UserPresets/Tuned]\nParameters={params}\n")

        audacity.start("second-start")
        audacity.connect()
        # The effect's command (its scripting lists no parameters of any LV2 effect; the
        # parameters it offers are in the settings it keeps for the effect, checked below).
        # Audacity 3.7 answers its first command only once it has started, which with other
        # makers' plug-ins to list takes over a minute on a busy machine.
        effects = audacity.command("GetInfo: Type=Commands Format=JSON", seconds=180)
        check(f'"name":"{symbol}"' in effects, f"Audacity offers no command for the plug-in:\n{effects[:3000]}")

        out = os.path.join(work, "tuned.wav")
        audacity.command(f'Import2: Filename="{ctx.input}"')
        audacity.command("SelectAll:")
        audacity.command(f'{symbol.replace(" ", "")}: Use_Preset="User Preset:Tuned"', seconds=120)
        audacity.command(f'Export2: Filename="{out}" NumChannels=2', seconds=120)
        check(os.path.exists(out), "Audacity wrote no file")

        with open(os.path.join(audacity.config_dir, "pluginsettings.cfg"), encoding="utf-8", errors="replace") as f:
            settings = f.read()
        defaults = re.search(rf"\[pluginsettings/base64\\:{re.escape(key)}/private/FactoryDefaults\]\nParameters=(.*)", settings)
        check(defaults, "Audacity keeps no parameters for the plug-in")
        for name, value in (("Tone", 9), ("Amount", -18), ("Output", 0), ("Bypass", 1)):
            check(f'{name}="{value}"' in defaults.group(1), f"Audacity does not offer {name} at its default: {defaults.group(1)}")
        difference = first_difference(read_wav(out), ctx.vst3_render("vst3-tuned", TUNED))
        check(difference is None, f"Audacity's render differs from the VST3's: {difference}")
        try:
            audacity.command("Close:", seconds=10)
        except Failure:
            pass
    finally:
        audacity.end()


def case_gstreamer(ctx):
    work = os.path.join(ctx.work, "gstreamer")
    os.makedirs(work, exist_ok=True)
    # A registry of its own, so that the plug-in scan neither reads nor writes the user's.
    env = ctx.env(GST_REGISTRY=os.path.join(work, "registry.bin"))
    element = URI.replace(":", "-")

    code, text = run("gst-inspect-1.0", ["gst-inspect-1.0", element], env, os.path.join(work, "inspect.log"), 60)
    check(code == 0, f"GStreamer does not know the element {element} ({code}): {text}")
    for symbol in ("tone", "amount", "output", "bypass", "enabled"):
        check(re.search(rf"^\s+{symbol}\s", text, re.M), f"GStreamer's element has no property '{symbol}':\n{text}")

    # GStreamer starts every toggled port at false, whatever the Turtle's default says: its
    # users set the switches themselves.
    out = os.path.join(work, "tuned.wav")
    settings = [f"{key}={value}" for key, value in TUNED.items()] + ["bypass=true", "enabled=true"]
    args = ["gst-launch-1.0", "-q", "filesrc", f"location={ctx.input}", "!", "wavparse", "!", "audioconvert", "!",
            element, *settings, "!", "audioconvert", "!", "audio/x-raw,format=F32LE", "!", "wavenc", "!",
            "filesink", f"location={out}"]
    code, text = run("gst-launch-1.0", args, env, out + ".log", 60)
    check(code == 0, f"gst-launch-1.0 failed ({code}): {text}")

    difference = first_difference(read_wav(out), ctx.vst3_render("vst3-tuned", TUNED))
    check(difference is None, f"GStreamer's render differs from the VST3's: {difference}")


PIPEWIRE_SINK_CONF = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging", "pipewire",
                                  "xr-tuvren-sink.conf")

# The speakers of the test: a sink that plays nowhere, whose monitor pw-record reads. Long
# cycles leave the player time to deliver on a busy machine.
PIPEWIRE_SPEAKERS_CONF = """context.properties = {
    default.clock.quantum     = 8192
    default.clock.min-quantum = 8192
    default.clock.max-quantum = 8192
}

context.objects = [
    {   factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = "test-speakers"
            media.class      = Audio/Sink
            audio.position   = [ FL FR ]
            priority.session = 2000
        }
    }
]
"""


def pipewire_links(env, work):
    code, text = run("pw-link", ["pw-link", "-l"], env, os.path.join(work, "links.log"), 10)
    return text if code == 0 else ""


def find_dropout(recording, start, frames):
    """The first run of 64 or more zero frames within the played span: the stream missed its
    turn (the machine was busy), and the plug-in rightly played silence there."""
    zeros = 0
    for i in range(start, min(start + frames, len(recording[0]))):
        zeros = zeros + 1 if recording[0][i] == 0.0 and recording[1][i] == 0.0 else 0
        if zeros >= 64:
            return i - zeros + 1 - start
    return None


def case_pipewire(ctx):
    """The shipped filter-chain configuration as a desktop uses it: a private runtime folder, a
    session bus, pipewire and wireplumber; pw-play into the effect's sink, pw-record of what
    reaches the speakers."""
    work = os.path.join(ctx.work, "pipewire")
    shutil.rmtree(work, ignore_errors=True)
    runtime, config = os.path.join(work, "run"), os.path.join(work, "config", "pipewire", "pipewire.conf.d")
    os.makedirs(runtime, mode=0o700)
    os.makedirs(config)
    os.makedirs(os.path.join(work, "state"))

    with open(PIPEWIRE_SINK_CONF) as f:
        shipped = f.read()
    control = "control = { " + " ".join(f"{key} = {value}" for key, value in TUNED.items()) + " bypass = 1 }"
    tuned, count = re.subn(r"control = \{[^}]*\}", control, shipped)
    check(count == 1, "the shipped PipeWire configuration has no control line")
    with open(os.path.join(config, "xr-tuvren-sink.conf"), "w") as f:
        f.write(tuned)
    with open(os.path.join(config, "test-speakers.conf"), "w") as f:
        f.write(PIPEWIRE_SPEAKERS_CONF)

    bus = "unix:path=" + os.path.join(runtime, "bus")
    env = ctx.env(XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(work, "config"),
                  XDG_STATE_HOME=os.path.join(work, "state"), DBUS_SESSION_BUS_ADDRESS=bus,
                  PIPEWIRE_LOG_SYSTEMD="false", DISPLAY="")
    hosts = []
    try:
        hosts.append(Host("dbus-daemon", ["dbus-daemon", "--session", "--nofork", f"--address={bus}"], env,
                          os.path.join(work, "dbus.log")))
        wait_until(lambda: os.path.exists(os.path.join(runtime, "bus")), 10, "the session bus")
        hosts.append(Host("pipewire", ["pipewire"], env, os.path.join(work, "pipewire.log")))
        wait_until(lambda: os.path.exists(os.path.join(runtime, "pipewire-0")), 10, "pipewire's socket")
        hosts.append(Host("wireplumber", ["wireplumber"], env, os.path.join(work, "wireplumber.log")))
        wait_until(lambda: "effect_output.xr_tuvren:output_FR\n  |-> test-speakers:playback_FR"
                   in pipewire_links(env, work), 20, "the effect's output linked to the speakers")

        expected = ctx.vst3_render("vst3-tuned", TUNED)
        frames = len(expected[0])
        # A second of silence after the signal: pw-play's last, partial cycle may not be
        # played out before it ends.
        padded = os.path.join(work, "input-padded.wav")
        write_wav(padded, [channel + [0.0] * RATE for channel in read_wav(ctx.input)])
        for attempt in range(1, 4):
            out = os.path.join(work, f"recording-{attempt}.wav")
            recorder = Host("pw-record", ["pw-record", "--target", "test-speakers", "-P", "stream.capture.sink=true",
                                          "--format", "f32", "--rate", str(RATE), "--channels", "2", out],
                            env, out + ".log")
            hosts.append(recorder)
            wait_until(lambda: "|-> pw-record:input_FR" in pipewire_links(env, work), 10, "pw-record linked")
            code, text = run("pw-play", ["pw-play", "--target", "effect_input.xr_tuvren", "--latency", "200ms",
                                         padded], env, os.path.join(work, f"play-{attempt}.log"), 60)
            check(code == 0, f"pw-play failed ({code}): {text}")
            time.sleep(0.5)
            recorder.process.send_signal(signal.SIGINT)
            recorder.wait(10, "finishing its file")

            recording = read_wav(out)
            check(len(recording) == 2, f"pw-record wrote {len(recording)} channels")
            start = next((i for i in range(len(recording[0])) if recording[0][i] != 0.0 or recording[1][i] != 0.0), None)
            check(start is not None, "nothing reached the speakers")
            dropout = find_dropout(recording, start, frames)
            if dropout is not None and attempt < 3:
                print(f"[ repeat   ] pipewire: the stream dropped out at frame {dropout} (attempt {attempt})", flush=True)
                continue
            aligned = [channel[start:start + frames] for channel in recording]
            difference = first_difference(aligned, expected)
            check(difference is None, f"what PipeWire played differs from the VST3's render: {difference}")
            return
    finally:
        for host in reversed(hosts):
            host.end()


CASES = {"lv2file": case_lv2file, "jalv": case_jalv, "jalv-ui": case_jalv_ui, "jalv-ui-scaled": case_jalv_ui_scaled,
         "audacity": case_audacity,
         "gstreamer": case_gstreamer, "pipewire": case_pipewire}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--lv2", required=True, help="the built LV2 bundle")
    parser.add_argument("--vst3", required=True, help="the built VST3 bundle")
    parser.add_argument("--only", action="append", choices=sorted(CASES))
    options = parser.parse_args()

    build = os.path.abspath(options.build)
    work = os.path.join(build, "lv2apps")
    os.makedirs(work, exist_ok=True)
    ctx = Context(build, work, os.path.abspath(options.lv2), os.path.abspath(options.vst3))
    return run_cases(CASES, options.only or list(CASES), ctx)


def run_cases(cases, names, ctx):
    """Runs the named cases in turn, each reported as passed or failed with its time; the
    exit code: 0 when all passed."""
    passed = failed = 0
    for name in names:
        started = time.monotonic()
        try:
            cases[name](ctx)
            passed += 1
            print(f"[  PASSED  ] {name} ({time.monotonic() - started:.1f} s)", flush=True)
        except Failure as e:
            failed += 1
            print(f"[  FAILED  ] {name}: {e}", flush=True)
        except Exception:
            failed += 1
            print(f"[  FAILED  ] {name}:\n{traceback.format_exc()}", flush=True)

    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
