#!/usr/bin/env python3
"""The built CLAP module in Qtractor, the CLAP host Debian ships, as its users drive it: a
session file puts the plug-in, with a saved state, on an audio track; Qtractor opens it under
Xvfb on JACK's dummy backend with a private HOME, and its menu exports the track to a float
WAV, which must be bit for bit what the VST3 bundle renders from the same input at the same
settings (tuvren-render).

This machine has no sound devices, and Qtractor starts no engine without the ALSA sequencer:
a stand-in for the sequencer's calls (AlsaSequencerStandIn.c) is preloaded into it. Qtractor
has no command-line export, so its menu is driven with xdotool; every step has a time limit,
and a window that is not where expected fails the case with a picture of the screen.

    qtractor_clap.py --build BUILD_DIR --clap MODULE --vst3 BUNDLE --stand-in LIBRARY
"""

import argparse
import base64
import os
import re
import shutil
import struct
import sys
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lv2apps"))
from debian_lv2_hosts import (RATE, Failure, Host, check, first_difference, read_wav, run,  # noqa: E402
                              test_signal, wait_until, write_wav)

# The settings saved in the session's state, as tuvren-render takes them.
TUNED = {"tone": "E", "amount": "-6.5", "output": "3"}
# Qtractor ramps its output in over the first few hundred frames of an export and out over
# the last: the clip starts with this much silence, which ramps to silence, and the frames
# compared end this much before the end.
LEAD_FRAMES = 4800


class Screen:
    """xdotool on the test's display, with time limits."""

    def __init__(self, env, work):
        self.env = env
        self.work = work

    def tool(self, *args):
        code, text = run("xdotool", ["xdotool", *args], self.env, os.path.join(self.work, "xdotool.log"), 15)
        return code, text.strip()

    def window(self, name, seconds):
        found = []

        def search():
            code, text = self.tool("search", "--onlyvisible", "--name", name)
            found[:] = text.split()
            return code == 0 and bool(found)

        try:
            wait_until(search, seconds, f"Qtractor's window '{name}'")
        except Failure as e:
            raise Failure(f"{e}; the screen is in {self.picture('no-' + name.split()[0].lower())}")
        return found[0]

    def gone(self, window):
        code, _ = self.tool("getwindowname", window)
        return code != 0

    def geometry(self, window):
        code, text = self.tool("getwindowgeometry", "--shell", window)
        check(code == 0, f"no geometry for window {window}: {text}")
        values = dict(line.split("=", 1) for line in text.splitlines() if "=" in line)
        return int(values["X"]), int(values["Y"])

    def click(self, x, y, pause=0.6):
        self.tool("mousemove", str(x), str(y))
        time.sleep(0.2)
        self.tool("click", "1")
        time.sleep(pause)

    def hover(self, x, y, pause=0.8):
        self.tool("mousemove", str(x), str(y))
        time.sleep(pause)

    def type(self, text):
        self.tool("key", "ctrl+a")
        self.tool("type", "--delay", "10", text)

    def picture(self, name):
        path = os.path.join(self.work, name + ".png")
        run("import", ["import", "-window", "root", path], self.env, path + ".log", 30)
        return path


JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def from_juce_base64(text):
    """JUCE's MemoryBlock text: the size, a dot, then six bits a character, lowest first."""
    size, _, chars = text.partition(".")
    data = bytearray(int(size))
    for position, char in enumerate(chars):
        value = JUCE_BASE64.index(char)
        for bit in range(6):
            index = position * 6 + bit
            if value >> bit & 1 and index // 8 < len(data):
                data[index // 8] |= 1 << (index % 8)
    return bytes(data)


def saved_block(ctx):
    """The processor's saved block at the tuned settings, as the VST3 saves it: tuvren-render
    keeps the VST3's component state as JUCE's hosting does (in VST3PluginState), and that
    state opens with the block (the magic, the text's length, the text)."""
    state = os.path.join(ctx.work, "tuned.vst3state")
    args = [ctx.render, "-o", os.path.join(ctx.work, "state-render.wav"), "--force", "--plugin", ctx.vst3,
            "--state-out", state]
    for key, value in TUNED.items():
        args += [f"--{key}", value]
    code, text = run("tuvren-render", args, dict(os.environ), state + ".log", 60)
    check(code == 0, f"tuvren-render could not save a state ({code}): {text}")
    with open(state, "rb") as f:
        saved = f.read().decode("utf-8", "replace")
    found = re.search(r"<IComponent>([^<]*)</IComponent>", saved)
    check(found is not None, f"the saved VST3 state has no component state: {saved[:200]}")
    blob = from_juce_base64(found.group(1))
    check(blob[:4] == b"VC2!", "the VST3's component state does not open with the processor's block")
    return blob[:8 + struct.unpack("<I", blob[4:8])[0]]


def qt_compressed_base64(data):
    """As Qtractor keeps a plug-in's state: Qt's qCompress (the length, big-endian, then zlib),
    in base64 lines."""
    text = base64.b64encode(struct.pack(">I", len(data)) + zlib.compress(data)).decode()
    return "\n".join(text[i:i + 72] for i in range(0, len(text), 72))


SESSION = """<!DOCTYPE qtractorSession>
<session version="Qtractor 0.9.31" name="tuvren">
 <properties>
  <directory>{directory}</directory>
  <description></description>
  <sample-rate>{rate}</sample-rate>
  <tempo>120</tempo>
  <ticks-per-beat>960</ticks-per-beat>
  <beats-per-bar>4</beats-per-bar>
  <beat-divisor>2</beat-divisor>
 </properties>
 <state>
  <loop-start>0</loop-start>
  <loop-end>0</loop-end>
  <punch-in>0</punch-in>
  <punch-out>0</punch-out>
 </state>
 <files>
  <audio-list>
   <file name="input.wav">input.wav</file>
  </audio-list>
  <midi-list/>
 </files>
 <devices>
  <audio-engine>
   <audio-control>
    <transport-mode>duplex</transport-mode>
    <timebase>1</timebase>
   </audio-control>
   <audio-bus name="Master" mode="duplex">
    <monitor>0</monitor>
    <channels>2</channels>
    <auto-connect>0</auto-connect>
    <input-gain>1</input-gain>
    <input-panning>0</input-panning>
    <input-controllers/>
    <input-plugins/>
    <input-connects/>
    <output-gain>1</output-gain>
    <output-panning>0</output-panning>
    <output-controllers/>
    <output-plugins/>
    <output-connects/>
   </audio-bus>
  </audio-engine>
 </devices>
 <tracks>
  <track name="input" type="audio">
   <properties>
    <input-bus>Master</input-bus>
    <output-bus>Master</output-bus>
   </properties>
   <state>
    <mute>0</mute>
    <solo>0</solo>
    <record>0</record>
    <monitor>0</monitor>
    <gain>1</gain>
    <panning>0</panning>
   </state>
   <controllers/>
   <clips>
    <clip name="input">
     <properties>
      <name>input</name>
      <start>0</start>
      <offset>0</offset>
      <length>{frames}</length>
      <gain>1</gain>
      <panning>0</panning>
      <fade-in type="InQuad">0</fade-in>
      <fade-out type="OutQuad">0</fade-out>
     </properties>
     <audio-clip>
      <filename>input.wav</filename>
      <time-stretch>1</time-stretch>
      <pitch-shift>1</pitch-shift>
      <wsola-time-stretch>1</wsola-time-stretch>
      <wsola-quick-seek>0</wsola-quick-seek>
     </audio-clip>
    </clip>
   </clips>
   <plugins>
    <plugin type="CLAP">
     <filename>{module}</filename>
     <index>0</index>
     <label>XR_Tuvren</label>
     <preset></preset>
     <direct-access-param>-1</direct-access-param>
     <activated>1</activated>
     <configs>
      <config key="state">
{state}</config>
     </configs>
     <params/>
     <controllers/>
    </plugin>
   </plugins>
  </track>
 </tracks>
</session>
"""


class Context:
    def __init__(self, build, clap, vst3, stand_in):
        self.work = os.path.join(build, "qtractor")
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.render = os.path.join(build, "tools/tuvren-render/tuvren-render")
        self.vst3 = vst3
        self.stand_in = stand_in
        # Qtractor scans CLAP_PATH: the built module alone, nothing from the user's folders.
        self.clap_dir = os.path.join(self.work, "clap")
        os.makedirs(self.clap_dir)
        self.module = os.path.join(self.clap_dir, "XR Tuvren.clap")
        shutil.copy(clap, self.module)


def export_through_menu(screen, main, out):
    """Track > Export Tracks > Audio..., then the export dialog: the file, 32-bit float, the
    Master bus, OK. The places are those of Qtractor 0.9.31's menu and dialog, from the
    windows' own corners."""
    x, y = screen.geometry(main)
    screen.click(x + 98, y + 8)
    screen.hover(x + 150, y + 349)
    screen.click(x + 410, y + 349, pause=1.5)
    dialog = screen.window("Export Audio Tracks", 20)
    dx, dy = screen.geometry(dialog)
    screen.click(dx + 197, dy + 36, pause=0.3)
    screen.type(out)
    screen.click(dx + 175, dy + 93)
    screen.click(dx + 165, dy + 159, pause=0.4)
    screen.click(dx + 265, dy + 147, pause=0.4)
    screen.click(dx + 297, dy + 345, pause=1.0)
    return dialog


def case_export(ctx):
    env = dict(os.environ)
    check(env.get("DISPLAY"), "this case needs an X display (scripts/test.sh starts Xvfb)")
    home = os.path.join(ctx.work, "home")
    empty = os.path.join(ctx.work, "no-plugins")
    os.makedirs(home)
    os.makedirs(empty)
    env.update(HOME=home, XDG_RUNTIME_DIR=ctx.work, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               JACK_DEFAULT_SERVER=f"tuvren-qtractor-{os.getpid()}", JACK_NO_AUDIO_RESERVATION="1",
               JACK_NO_START_SERVER="1", CLAP_PATH=ctx.clap_dir, LV2_PATH=empty, LADSPA_PATH=empty,
               DSSI_PATH=empty, VST_PATH=empty, VST2_PATH=empty, VST3_PATH=empty)

    signal = test_signal(1.0)
    channels = [[0.0] * LEAD_FRAMES + ch + [0.0] * LEAD_FRAMES for ch in signal]
    frames = len(channels[0])
    write_wav(os.path.join(ctx.work, "input.wav"), channels)
    session = os.path.join(ctx.work, "tuvren.qts")
    with open(session, "w") as f:
        f.write(SESSION.format(directory=ctx.work, rate=RATE, frames=frames, module=ctx.module,
                               state=qt_compressed_base64(saved_block(ctx))))

    hosts = [Host("jackd", ["jackd", "--no-realtime", "-d", "dummy", "-r", str(RATE), "-p", "256"], env,
                  os.path.join(ctx.work, "jackd.log"))]
    try:
        code, text = run("jack_wait", ["jack_wait", "-w", "-t", "10"], env, os.path.join(ctx.work, "jack_wait.log"), 15)
        check(code == 0, f"JACK's dummy server did not start: {text}")

        qtractor_env = dict(env, LD_PRELOAD=ctx.stand_in)
        hosts.append(Host("qtractor", ["qtractor", session], qtractor_env, os.path.join(ctx.work, "qtractor.log"),
                          cwd=ctx.work))
        screen = Screen(env, ctx.work)
        main = screen.window("tuvren.qts", 60)
        # The engine is up once Qtractor's ports are on the server.
        wait_until(lambda: "Qtractor:Master/out_1" in run("jack_lsp", ["jack_lsp"], env,
                                                          os.path.join(ctx.work, "jack_lsp.log"), 10)[1],
                   30, "Qtractor's engine on JACK (the sequencer's stand-in preloaded)")
        time.sleep(1.0)

        out = os.path.join(ctx.work, "export.wav")
        expected_size = 80 + frames * 2 * 4
        dialog = export_through_menu(screen, main, out)

        def exported():
            return (os.path.exists(out) and os.path.getsize(out) >= expected_size - 80
                    and screen.gone(dialog) and hosts[-1].alive())

        try:
            wait_until(exported, 120, "Qtractor's export of the track")
        except Failure as e:
            check(hosts[-1].alive(), f"Qtractor ended during the export (log {hosts[-1].log_path})")
            raise Failure(f"{e}; the screen is in {screen.picture('export')}")
        time.sleep(1.0)
        check(hosts[-1].alive(), f"Qtractor ended after the export (log {hosts[-1].log_path})")
    finally:
        for host in reversed(hosts):
            host.end()

    exported_audio = read_wav(out)
    reference = os.path.join(ctx.work, "vst3.wav")
    args = [ctx.render, os.path.join(ctx.work, "input.wav"), "-o", reference, "--float", "--force",
            "--block", "256", "--plugin", ctx.vst3]
    for key, value in TUNED.items():
        args += [f"--{key}", value]
    code, text = run("tuvren-render", args, dict(os.environ), reference + ".log", 60)
    check(code == 0, f"tuvren-render failed ({code}): {text}")
    check(len(exported_audio) == 2 and len(exported_audio[0]) == frames,
          f"Qtractor exported {len(exported_audio)} channels of {len(exported_audio[0]) if exported_audio else 0} frames, not 2 of {frames}")
    compared = frames - LEAD_FRAMES
    difference = first_difference([ch[:compared] for ch in exported_audio], [ch[:compared] for ch in read_wav(reference)])
    check(difference is None, f"Qtractor's export differs from the VST3's render: {difference}")
    # Not silence: the plug-in played the signal, changed by the tuned settings.
    check(max(abs(v) for v in exported_audio[0]) > 0.1, "Qtractor exported silence")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--clap", required=True, help="the built CLAP module")
    parser.add_argument("--vst3", required=True, help="the built VST3 bundle")
    parser.add_argument("--stand-in", required=True, help="the ALSA sequencer's stand-in library")
    options = parser.parse_args()

    ctx = Context(os.path.abspath(options.build), os.path.abspath(options.clap), os.path.abspath(options.vst3),
                  os.path.abspath(options.stand_in))
    started = time.monotonic()
    try:
        case_export(ctx)
    except Failure as e:
        print(f"[  FAILED  ] qtractor-export: {e}", flush=True)
        return 1
    print(f"[  PASSED  ] qtractor-export ({time.monotonic() - started:.1f} s)", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
