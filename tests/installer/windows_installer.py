#!/usr/bin/env python3
"""The Windows installer as users and deployments run it, under Wine, each case in a fresh
prefix of its own: a silent install puts exactly the zip's files where hosts look and
registers the uninstall entry, the installed modules play bit for bit what the zip's play
(through tuvren-loader, on the raw VST3 host and the CLAP host), and the uninstaller then
leaves nothing; a format left out is not installed; an older build upgraded leaves one
entry, and a copy whose files a user deleted is repaired and removed; a file that cannot be
replaced stops the install before anything changes; and the pages of an interactive
install are photographed under Xvfb.

    windows_installer.py --dist DIR --loader EXE --work DIR [--only CASE]...

The older build for the upgrade is made here from the zip with the packages' own script
(makensis). Every Wine step has a time limit.
"""

import argparse
import filecmp
import glob
import os
import shutil
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lv2apps"))
from debian_lv2_hosts import TUNED, Failure, check, run, run_cases, test_signal, write_wav  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\XR Tuvren"
COMMON = "drive_c/Program Files/Common Files"
PROGRAM = "drive_c/Program Files/XR Tuvren"


class Prefix:
    """A fresh 64-bit Wine prefix."""

    def __init__(self, work, name):
        self.path = os.path.join(work, f"prefix-{name}")
        self.logs = os.path.join(work, f"logs-{name}")
        shutil.rmtree(self.path, ignore_errors=True)
        os.makedirs(self.logs, exist_ok=True)
        self.env = dict(os.environ, WINEPREFIX=self.path, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        self.steps = 0
        code, text = self.wine("wineboot", ["wineboot", "--init"], 180)
        check(code == 0, f"wineboot could not make a prefix: {text}")

    def wine(self, name, args, seconds):
        self.steps += 1
        log = os.path.join(self.logs, f"{self.steps:02d}-{name}.log")
        code, text = run(name, args, self.env, log, seconds)
        # Wine's programs may hand their work to processes that outlive them (the uninstaller
        # runs from a copy of itself): the step ends when the prefix's server is idle.
        run("wineserver", ["wineserver", "-w"], self.env, log + ".server", seconds)
        return code, text

    def install(self, installer, *options, seconds=180):
        return self.wine("install", ["wine", installer, "/S", *options], seconds)[0]

    def uninstall(self):
        code, text = self.wine("uninstall", ["wine", r"C:\Program Files\XR Tuvren\uninstall.exe", "/S"], 180)
        check(code == 0, f"the silent uninstall failed ({code}): {text}")

    def entry(self):
        """The uninstall entry's values, or None when there is none."""
        code, text = self.wine("reg-query", ["wine", "reg", "query", UNINSTALL_KEY], 60)
        if code != 0:
            return None
        values = {}
        for line in text.splitlines():
            fields = line.strip().split(None, 2)
            if len(fields) >= 2 and fields[1].startswith("REG_"):
                values[fields[0]] = fields[2] if len(fields) == 3 else ""
        return values

    def entries_named(self, name):
        code, text = self.wine("reg-find", ["wine", "reg", "query", r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall",
                                            "/s"], 60)
        return text.count(f"DisplayName    REG_SZ    {name}\r") + text.count(f"DisplayName    REG_SZ    {name}\n")

    def files(self):
        """Every file and folder of the prefix's program folders, relative to drive_c."""
        found = set()
        for top in ("drive_c/Program Files", "drive_c/Program Files (x86)"):
            for folder, dirs, names in os.walk(os.path.join(self.path, top)):
                for entry in dirs + names:
                    found.add(os.path.relpath(os.path.join(folder, entry), os.path.join(self.path, "drive_c")))
        return found

    def at(self, relative):
        return os.path.join(self.path, relative)


class Context:
    def __init__(self, options):
        self.dist = os.path.abspath(options.dist)
        self.loader = os.path.abspath(options.loader)
        self.work = os.path.abspath(options.work)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        installers = glob.glob(os.path.join(self.dist, "XR-Tuvren-*-windows-x64-installer.exe"))
        zips = glob.glob(os.path.join(self.dist, "XR-Tuvren-*-windows-x64.zip"))
        check(len(installers) == 1 and len(zips) == 1, f"no single installer and zip in {self.dist}")
        self.installer, self.zip = installers[0], zips[0]
        self.version = os.path.basename(self.zip).split("-")[2]
        self.unzipped = os.path.join(self.work, "zip")
        with zipfile.ZipFile(self.zip) as archive:
            archive.extractall(self.unzipped)
        (folder,) = os.listdir(self.unzipped)
        self.unzipped = os.path.join(self.unzipped, folder)
        self.input = os.path.join(self.work, "input.wav")
        write_wav(self.input, test_signal(1.0))

    def expected_files(self, vst3=True, clap=True):
        """What a silent install of the chosen formats puts in the program folders."""
        files = {"Program Files/XR Tuvren", "Program Files/XR Tuvren/LICENSE", "Program Files/XR Tuvren/README.txt",
                 "Program Files/XR Tuvren/THIRD-PARTY-NOTICES.txt", "Program Files/XR Tuvren/uninstall.exe"}
        if vst3:
            files.add("Program Files/Common Files/VST3")
            for folder, _, names in os.walk(os.path.join(self.unzipped, "XR Tuvren.vst3")):
                for path in [folder] + [os.path.join(folder, name) for name in names]:
                    files.add("Program Files/Common Files/VST3/" + os.path.relpath(path, self.unzipped))
        if clap:
            files |= {"Program Files/Common Files/CLAP", "Program Files/Common Files/CLAP/XR Tuvren.clap"}
        return files

    def render(self, prefix, flag, module, name):
        """The loader's render of the input through a module, at the tuned settings."""
        out = os.path.join(self.work, f"{name}.wav")
        args = ["wine", self.loader, flag, module, self.input, out]
        for key, value in TUNED.items():
            args += [f"--{key}", str(value)]
        code, text = prefix.wine(f"render-{name}", args, 180)
        check(code == 0 and os.path.isfile(out), f"tuvren-loader {flag} {module} failed ({code}): {text}")
        with open(out, "rb") as f:
            return f.read()

    def older_installer(self, version):
        """An installer of the same files under a lower version, made with the packages' script."""
        stage = os.path.join(self.work, f"stage-{version}")
        shutil.copytree(self.unzipped, stage)
        shutil.copy(os.path.join(self.unzipped, "INSTALL.txt"), os.path.join(stage, "README.txt"))
        lists = os.path.join(self.work, f"lists-{version}")
        subprocess.run([sys.executable, os.path.join(REPO, "packaging/windows/make-installer-lists.py"), stage, lists], check=True)
        out = os.path.join(self.work, f"older-{version}.exe")
        code, text = run("makensis", ["makensis", "-V2", f"-DVERSION={version}", f"-DLISTS={lists}", "-DSIZE_KB=1",
                                      f"-DOUTFILE={out}", os.path.join(REPO, "packaging/windows/installer.nsi")],
                         dict(os.environ), out + ".log", 120)
        check(code == 0, f"makensis failed for the older build: {text}")
        return out


def case_silent_install(ctx):
    prefix = Prefix(ctx.work, "silent")
    before = prefix.files()
    check(prefix.install(ctx.installer) == 0, "the silent install failed")

    added = prefix.files() - before
    difference = added ^ ctx.expected_files()
    check(not difference, f"the install did not put exactly the expected files in place: {sorted(difference)}")
    for relative in ctx.expected_files():
        if relative.startswith("Program Files/Common Files/") and os.path.isfile(prefix.at("drive_c/" + relative)):
            source = os.path.join(ctx.unzipped, relative.split("/", 3)[3])
            check(filecmp.cmp(prefix.at("drive_c/" + relative), source, shallow=False), f"{relative} differs from the zip's")
    for name in ("LICENSE", "THIRD-PARTY-NOTICES.txt"):
        check(filecmp.cmp(prefix.at(f"{PROGRAM}/{name}"), os.path.join(ctx.unzipped, name), shallow=False),
              f"the installed {name} differs from the zip's")

    entry = prefix.entry()
    check(entry is not None, "the install left no uninstall entry")
    for key, value in (("DisplayName", "XR Tuvren"), ("Publisher", "Studio Quarn"), ("DisplayVersion", ctx.version),
                       ("UninstallString", r'"C:\Program Files\XR Tuvren\uninstall.exe"'),
                       ("QuietUninstallString", r'"C:\Program Files\XR Tuvren\uninstall.exe" /S')):
        check(entry.get(key) == value, f"the uninstall entry's {key} is {entry.get(key)!r}, not {value!r}")
    check(int(entry.get("EstimatedSize", "0"), 16) > 1000, f"the entry's EstimatedSize is {entry.get('EstimatedSize')}")

    for flag, installed, shipped in (
            ("--clap", r"C:\Program Files\Common Files\CLAP\XR Tuvren.clap", os.path.join(ctx.unzipped, "XR Tuvren.clap")),
            ("--vst3", r"C:\Program Files\Common Files\VST3\XR Tuvren.vst3", os.path.join(ctx.unzipped, "XR Tuvren.vst3"))):
        name = flag[2:]
        check(ctx.render(prefix, flag, installed, f"installed-{name}") == ctx.render(prefix, flag, "Z:" + shipped, f"zip-{name}"),
              f"the installed {name.upper()} does not render what the zip's renders")

    # What a user put beside the plug-in stays; everything the installer put there goes.
    user_file = prefix.at(f"{COMMON}/VST3/Another.vst3/Contents/another.txt")
    os.makedirs(os.path.dirname(user_file))
    open(user_file, "w").close()
    prefix.uninstall()
    check(prefix.entry() is None, "the uninstall left its entry")
    remaining = prefix.files() - before
    expected = {"Program Files/Common Files/VST3", "Program Files/Common Files/VST3/Another.vst3",
                "Program Files/Common Files/VST3/Another.vst3/Contents", "Program Files/Common Files/VST3/Another.vst3/Contents/another.txt"}
    check(remaining == expected, f"the uninstall left or took the wrong files: {sorted(remaining ^ expected)}")


def case_one_format(ctx):
    prefix = Prefix(ctx.work, "one-format")
    before = prefix.files()
    check(prefix.install(ctx.installer, "/NOVST3", "/NOCLAP") != 0, "a silent install of neither format succeeded")
    check(prefix.files() == before and prefix.entry() is None, "a silent install of neither format changed something")
    check(prefix.install(ctx.installer, "/NOVST3") == 0, "the silent install without the VST3 failed")
    difference = (prefix.files() - before) ^ ctx.expected_files(vst3=False)
    check(not difference, f"/NOVST3 installed other files than the CLAP and the texts: {sorted(difference)}")
    prefix.uninstall()
    check(prefix.files() == before, f"the uninstall left {sorted(prefix.files() - before)}")


def case_upgrade_and_repair(ctx):
    prefix = Prefix(ctx.work, "upgrade")
    before = prefix.files()
    check(prefix.install(ctx.older_installer("1.1.0")) == 0, "the older build's install failed")
    check((prefix.entry() or {}).get("DisplayVersion") == "1.1.0", "the older build registered no entry of its version")
    check(prefix.install(ctx.installer) == 0, "the upgrade failed")
    check((prefix.entry() or {}).get("DisplayVersion") == ctx.version, "the upgrade did not register the new version")
    check(prefix.entries_named("XR Tuvren") == 1, f"{prefix.entries_named('XR Tuvren')} uninstall entries after the upgrade")

    # A user deletes the VST3 bundle by hand: the same build installed again puts it back.
    shutil.rmtree(prefix.at(f"{COMMON}/VST3/XR Tuvren.vst3"))
    check(prefix.install(ctx.installer) == 0, "installing again over a copy with deleted files failed")
    check((prefix.files() - before) == ctx.expected_files(), "installing again did not repair the copy")
    os.remove(prefix.at(f"{COMMON}/CLAP/XR Tuvren.clap"))
    prefix.uninstall()
    check(prefix.files() == before and prefix.entry() is None,
          f"the uninstall of a copy with a deleted file left {sorted(prefix.files() - before)}")


def case_unwritable_destination(ctx):
    prefix = Prefix(ctx.work, "unwritable")
    before = prefix.files()
    # Where the CLAP module goes, something that cannot be opened for writing. On Windows a
    # module a host has loaded cannot be, nor a read-only file; Wine run as root enforces
    # neither, so a folder of that name stands in for them.
    blocked = prefix.at(f"{COMMON}/CLAP/XR Tuvren.clap")
    os.makedirs(blocked)
    check(prefix.install(ctx.installer) != 0, "the install succeeded although the CLAP module's place cannot be written")
    added = prefix.files() - before
    check(added == {"Program Files/Common Files/CLAP", "Program Files/Common Files/CLAP/XR Tuvren.clap"},
          f"the failed install changed the program folders: {sorted(added)}")
    check(prefix.entry() is None, "the failed install registered an uninstall entry")


def case_pages(ctx):
    """The interactive install's pages, photographed: welcome, components, finish."""
    check(os.environ.get("DISPLAY"), "no DISPLAY for the interactive install")
    prefix = Prefix(ctx.work, "pages")
    log = open(os.path.join(prefix.logs, "interactive.log"), "wb")
    process = subprocess.Popen(["wine", ctx.installer], env=prefix.env, stdout=log, stderr=subprocess.STDOUT,
                               start_new_session=True)
    title = f"XR Tuvren {ctx.version} Setup"
    try:
        for page, keys in (("welcome", ["Return"]), ("components", ["Return"]), ("finish", ["Return"])):
            window = wait_for_window(title, 60 if page == "welcome" else 120, page, expect_text=page == "finish" and prefix)
            time.sleep(1.0)
            picture = os.path.join(ctx.work, f"installer-{page}.png")
            subprocess.run(["import", "-window", window, picture], check=True, timeout=30)
            subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", *keys], check=True, timeout=30)
        process.wait(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
        log.close()
        run("wineserver", ["wineserver", "-k"], prefix.env, os.path.join(prefix.logs, "kill.log"), 30)
    check(prefix.entry() is not None, "the interactive install registered no entry")


def wait_for_window(title, seconds, page, expect_text=None):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        # NSIS's pages after the first add a space to the caption.
        pattern = "^" + title.replace(".", "\\.")
        found = subprocess.run(["xdotool", "search", "--name", pattern], capture_output=True, text=True).stdout.split()
        if found:
            if expect_text:
                # The finish page follows the installation: wait until the files are there.
                if not os.path.isfile(expect_text.at(f"{PROGRAM}/uninstall.exe")):
                    time.sleep(0.5)
                    continue
            return found[-1]
        time.sleep(0.5)
    raise Failure(f"no '{title}' window for the {page} page after {seconds} s")


CASES = {"silent-install": case_silent_install, "one-format": case_one_format, "upgrade-and-repair": case_upgrade_and_repair,
         "unwritable-destination": case_unwritable_destination, "pages": case_pages}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True, help="the release packages (scripts/package.sh's output)")
    parser.add_argument("--loader", required=True, help="the Windows tuvren-loader.exe (scripts/build-windows.sh)")
    parser.add_argument("--work", required=True)
    parser.add_argument("--only", action="append", choices=sorted(CASES))
    options = parser.parse_args()
    return run_cases(CASES, options.only or list(CASES), Context(options))


if __name__ == "__main__":
    sys.exit(main())
