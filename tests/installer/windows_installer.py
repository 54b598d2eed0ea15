#!/usr/bin/env python3
"""The Windows installer as users and deployments run it, under Wine, each case in a fresh
prefix of its own: a silent install puts exactly the zip's files where hosts look and
registers the uninstall entry, the installed modules play bit for bit what the zip's play
(through tuvren-loader, on the raw VST3 host and the CLAP host), and the registered quiet
uninstall command, waited for as deployment tools wait, then leaves nothing but the shared
plug-in folders; a format left out is not installed, or removed when it was; an older build
upgraded leaves one entry, a copy whose files a user deleted is repaired and removed, and a
newer one is not downgraded unless asked; a module held by a running host stops the install
and the uninstall before anything changes, as does anything in the way of a file or folder
the install writes; a disk that fills up halfway leaves everything as it was; the shared
folder may be a link, which stays; and the pages of an interactive install are photographed
under Xvfb.

    windows_installer.py --dist DIR --loader EXE --work DIR [--only CASE]... [--signed-by CERT.pem]

The other builds (older, newer) are made here from the zip with the packages' own script
(makensis), and a small helper program (installer_helper.c) with MinGW-w64. Every Wine step
has a time limit. Needs root, for the small disk (a tmpfs) that fills up.
"""

import argparse
import contextlib
import filecmp
import glob
import hashlib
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
# The plug-in folders every plug-in shares: an install makes them, and nothing removes them.
SHARED = {"Program Files/Common Files/VST3", "Program Files/Common Files/CLAP"}
# Exits that say "stopped, nothing done" (NSIS's for an aborted install or uninstall).
STOPPED = 2


def windows_path(path):
    """A path of this machine as Wine's programs name it (drive Z:)."""
    return "Z:" + path.replace("/", "\\")


def tree_state(root):
    """What is under ROOT, down to the bytes: each entry's kind, and for a file its contents'
    hash and whether it is read-only."""
    state = {}
    for folder, dirs, names in os.walk(root):
        for entry in dirs + names:
            path = os.path.join(folder, entry)
            relative = os.path.relpath(path, root)
            if os.path.islink(path):
                state[relative] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                state[relative] = ("folder",)
            else:
                with open(path, "rb") as f:
                    state[relative] = ("file", hashlib.sha256(f.read()).hexdigest(), not os.stat(path).st_mode & 0o222)
    return state


def changes(before, after):
    return sorted(k for k in before.keys() | after.keys() if before.get(k) != after.get(k))


class Prefix:
    """A fresh 64-bit Wine prefix."""

    def __init__(self, ctx, name):
        self.ctx = ctx
        self.path = os.path.join(ctx.work, f"prefix-{name}")
        self.logs = os.path.join(ctx.work, f"logs-{name}")
        shutil.rmtree(self.path, ignore_errors=True)
        os.makedirs(self.logs, exist_ok=True)
        self.env = dict(os.environ, WINEPREFIX=self.path, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        self.steps = 0
        code, text = self.wine("wineboot", ["wineboot", "--init"], 180)
        check(code == 0, f"wineboot could not make a prefix: {text}")

    def wine(self, name, args, seconds, wait_for_server=True):
        self.steps += 1
        log = os.path.join(self.logs, f"{self.steps:02d}-{name}.log")
        code, text = run(name, args, self.env, log, seconds)
        # Wine's programs may hand their work to processes that outlive them (the uninstaller
        # removes itself with a helper): the step ends when the prefix's server is idle. Not
        # while a host of the test's holds a module, which would keep the server busy.
        if wait_for_server:
            self.wait_for_server(seconds)
        return code, text

    def wait_for_server(self, seconds=120):
        self.steps += 1
        run("wineserver", ["wineserver", "-w"], self.env, os.path.join(self.logs, f"{self.steps:02d}-wineserver.log"), seconds)

    def install(self, installer, *options, wait_for_server=True):
        return self.wine("install", ["wine", installer, "/S", *options], 180, wait_for_server)[0]

    def quiet_uninstall(self, wait_for_server=True):
        """The registered quiet uninstall command, started and waited for as a deployment tool
        does; its exit code."""
        command = (self.entry() or {}).get("QuietUninstallString")
        check(command, "there is no QuietUninstallString to run")
        return self.wine("uninstall", ["wine", self.ctx.helper, "run", command], 180, wait_for_server)[0]

    def uninstall(self):
        code = self.quiet_uninstall()
        check(code == 0, f"the quiet uninstall failed ({code})")

    def entry(self):
        """The uninstall entry's values, or None when there is none."""
        code, text = self.wine("reg-query", ["wine", "reg", "query", UNINSTALL_KEY], 60, wait_for_server=False)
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

    def state(self):
        """What is in Program Files, down to the bytes."""
        return tree_state(self.at("drive_c/Program Files"))

    def at(self, relative):
        return os.path.join(self.path, relative)

    def installed_kib(self, vst3=True, clap=True, common=COMMON):
        """What the installed files take, each rounded up to a KiB, as the entry must say."""
        paths = [self.at(PROGRAM)]
        if vst3:
            paths.append(self.at(f"{common}/VST3/XR Tuvren.vst3"))
        if clap:
            paths.append(self.at(f"{common}/CLAP/XR Tuvren.clap"))
        kib = 0
        for path in paths:
            files = [path] if os.path.isfile(path) else [os.path.join(d, n) for d, _, names in os.walk(path) for n in names]
            kib += sum((os.path.getsize(f) + 1023) // 1024 for f in files)
        return kib

    @contextlib.contextmanager
    def holding(self, windows_module):
        """A host of the test's with the module loaded, until the block ends."""
        ready = os.path.join(self.ctx.work, f"held-{self.steps}")
        stop = ready + "-stop"
        log = open(os.path.join(self.logs, f"{self.steps:02d}-hold.log"), "wb")
        process = subprocess.Popen(["wine", self.ctx.helper, "hold", windows_module, windows_path(ready), windows_path(stop)],
                                   env=self.env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            end = time.monotonic() + 60
            while not os.path.exists(ready):
                check(process.poll() is None, f"the helper could not load {windows_module}")
                check(time.monotonic() < end, f"the helper did not load {windows_module} within 60 s")
                time.sleep(0.2)
            yield
        finally:
            open(stop, "w").close()
            try:
                process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                process.kill()
            log.close()
            self.wait_for_server()


class Context:
    def __init__(self, options):
        self.dist = os.path.abspath(options.dist)
        self.signed_by = options.signed_by and os.path.abspath(options.signed_by)
        self.loader = os.path.abspath(options.loader)
        self.work = os.path.abspath(options.work)
        # A run that was stopped may have left its small disk mounted.
        subprocess.run(["umount", os.path.join(self.work, "small-disk")], capture_output=True)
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
        self.helper = os.path.join(self.work, "installer_helper.exe")
        code, text = run("mingw-gcc", ["x86_64-w64-mingw32-gcc", "-municode", "-O2", "-o", self.helper,
                                       os.path.join(REPO, "tests/installer/installer_helper.c")],
                         dict(os.environ), os.path.join(self.work, "installer_helper.log"), 120)
        check(code == 0, f"the helper could not be built: {text}")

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

    def installer_of(self, version):
        """An installer of the same files under another version, made with the packages' script
        (with the zip's INSTALL.txt for a readme, so that the two builds' readmes differ)."""
        out = os.path.join(self.work, f"installer-{version}.exe")
        if os.path.isfile(out):
            return out
        stage = os.path.join(self.work, f"stage-{version}")
        shutil.copytree(self.unzipped, stage)
        shutil.copy(os.path.join(self.unzipped, "INSTALL.txt"), os.path.join(stage, "README.txt"))
        lists = os.path.join(self.work, f"lists-{version}")
        subprocess.run([sys.executable, os.path.join(REPO, "packaging/windows/make-installer-lists.py"), stage, lists], check=True)
        code, text = run("makensis", ["makensis", "-V2", f"-DVERSION={version}", f"-DLISTS={lists}", "-DSIZE_VST3_KB=1",
                                      "-DSIZE_CLAP_KB=1", "-DSIZE_LICENCES_KB=1", f"-DOUTFILE={out}",
                                      f"-DLICENCE={os.path.join(self.unzipped, 'LICENSE')}",
                                      os.path.join(REPO, "packaging/windows/installer.nsi")],
                         dict(os.environ), out + ".log", 120)
        check(code == 0, f"makensis failed for the build of {version}: {text}")
        return out


def case_silent_install(ctx):
    prefix = Prefix(ctx, "silent")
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
    with open(prefix.at(f"{PROGRAM}/README.txt"), "rb") as f:
        readme = f.read().decode()
    check(r"C:\Program Files\Common Files\VST3\XR Tuvren.vst3" in readme and "\r\n" in readme and "@" not in readme,
          f"the installed readme does not name the folders used:\n{readme}")

    # A signed release: what the installer wrote carries the signature too.
    if ctx.signed_by:
        for relative in (f"{PROGRAM}/uninstall.exe", f"{COMMON}/CLAP/XR Tuvren.clap",
                         f"{COMMON}/VST3/XR Tuvren.vst3/Contents/x86_64-win/XR Tuvren.vst3"):
            result = subprocess.run(["osslsigncode", "verify", "-CAfile", ctx.signed_by, "-in", prefix.at(relative)],
                                    capture_output=True, text=True, timeout=60)
            check(result.returncode == 0, f"the installed {relative} does not verify: {result.stdout[-300:]}{result.stderr[-300:]}")

    entry = prefix.entry()
    check(entry is not None, "the install left no uninstall entry")
    for key, value in (("DisplayName", "XR Tuvren"), ("Publisher", "Studio Quarn"), ("DisplayVersion", ctx.version),
                       ("UninstallString", r'"C:\Program Files\XR Tuvren\uninstall.exe" _?=C:\Program Files\XR Tuvren'),
                       ("QuietUninstallString", r'"C:\Program Files\XR Tuvren\uninstall.exe" /S _?=C:\Program Files\XR Tuvren'),
                       ("EstimatedSize", hex(prefix.installed_kib()))):
        check(entry.get(key) == value, f"the uninstall entry's {key} is {entry.get(key)!r}, not {value!r}")

    for flag, installed, shipped in (
            ("--clap", r"C:\Program Files\Common Files\CLAP\XR Tuvren.clap", os.path.join(ctx.unzipped, "XR Tuvren.clap")),
            ("--vst3", r"C:\Program Files\Common Files\VST3\XR Tuvren.vst3", os.path.join(ctx.unzipped, "XR Tuvren.vst3"))):
        name = flag[2:]
        check(ctx.render(prefix, flag, installed, f"installed-{name}") == ctx.render(prefix, flag, "Z:" + shipped, f"zip-{name}"),
              f"the installed {name.upper()} does not render what the zip's renders")

    # What a user put beside the plug-in stays; everything the installer put there goes. The
    # quiet uninstall command returns once the work is done, with its exit code; the
    # uninstaller itself is gone as soon as it has ended.
    user_file = prefix.at(f"{COMMON}/VST3/Another.vst3/Contents/another.txt")
    os.makedirs(os.path.dirname(user_file))
    open(user_file, "w").close()
    code = prefix.quiet_uninstall(wait_for_server=False)
    check(code == 0, f"the quiet uninstall command exited {code}")
    check(prefix.entry() is None, "the quiet uninstall command returned before the entry was removed")
    left = (prefix.files() - before) - {"Program Files/XR Tuvren", "Program Files/XR Tuvren/uninstall.exe"}
    expected = SHARED | {"Program Files/Common Files/VST3/Another.vst3", "Program Files/Common Files/VST3/Another.vst3/Contents",
                         "Program Files/Common Files/VST3/Another.vst3/Contents/another.txt"}
    check(left == expected, f"when the quiet uninstall command returned, it had left or taken the wrong files: {sorted(left ^ expected)}")
    prefix.wait_for_server()
    check(prefix.files() - before == expected, f"the uninstaller did not remove itself: {sorted(prefix.files() - before - expected)}")


def case_one_format(ctx):
    prefix = Prefix(ctx, "one-format")
    before = prefix.files()
    check(prefix.install(ctx.installer, "/NOVST3", "/NOCLAP") != 0, "a silent install of neither format succeeded")
    check(prefix.files() == before and prefix.entry() is None, "a silent install of neither format changed something")

    # Each format alone; a format left out the second time is removed, and the entry counts
    # what is installed.
    shared = set()
    for options, vst3, clap in ((["/NOVST3"], False, True), (["/NOCLAP"], True, False)):
        check(prefix.install(ctx.installer, *options) == 0, f"the silent install with {options[0]} failed")
        shared |= ctx.expected_files(vst3=vst3, clap=clap) & SHARED
        difference = (prefix.files() - before) ^ (ctx.expected_files(vst3=vst3, clap=clap) | shared)
        check(not difference, f"{options[0]} installed other files than its format and the texts: {sorted(difference)}")
        size = (prefix.entry() or {}).get("EstimatedSize")
        check(size == hex(prefix.installed_kib(vst3=vst3, clap=clap)), f"with {options[0]}, the entry's EstimatedSize is {size}")
    prefix.uninstall()
    check(prefix.files() - before == SHARED, f"the uninstall left {sorted(prefix.files() - before)}")


def case_upgrade_and_repair(ctx):
    prefix = Prefix(ctx, "upgrade")
    before = prefix.files()
    check(prefix.install(ctx.installer_of("1.1.0")) == 0, "the older build's install failed")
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
    check(prefix.files() - before == SHARED and prefix.entry() is None,
          f"the uninstall of a copy with a deleted file left {sorted(prefix.files() - before)}")


def case_downgrade(ctx):
    prefix = Prefix(ctx, "downgrade")
    check(prefix.install(ctx.installer_of("9.0.0")) == 0, "the newer build's install failed")
    newer = prefix.state()
    check(prefix.install(ctx.installer) == STOPPED, "installing an older version over a newer one did not stop")
    check(prefix.state() == newer, f"the refused downgrade changed {changes(newer, prefix.state())}")
    check((prefix.entry() or {}).get("DisplayVersion") == "9.0.0", "the refused downgrade changed the entry")
    check(prefix.install(ctx.installer, "/DOWNGRADE") == 0, "the downgrade asked for with /DOWNGRADE failed")
    check((prefix.entry() or {}).get("DisplayVersion") == ctx.version, "the downgrade did not register its version")
    prefix.uninstall()


def case_module_in_use(ctx):
    """A host has a module loaded (Windows lets nobody write or delete it then): the install
    and the uninstall stop before they change anything, and go through once it is closed."""
    prefix = Prefix(ctx, "in-use")
    before = prefix.files()
    check(prefix.install(ctx.installer) == 0, "the silent install failed")
    installed, entry = prefix.state(), prefix.entry()
    with prefix.holding(r"C:\Program Files\Common Files\VST3\XR Tuvren.vst3\Contents\x86_64-win\XR Tuvren.vst3"):
        check(prefix.install(ctx.installer_of("1.3.0"), wait_for_server=False) == STOPPED,
              "an install over a loaded VST3 module did not stop")
        check(prefix.state() == installed and prefix.entry() == entry,
              f"the install stopped by a loaded module changed {changes(installed, prefix.state())}")
    with prefix.holding(r"C:\Program Files\Common Files\CLAP\XR Tuvren.clap"):
        code = prefix.quiet_uninstall(wait_for_server=False)
        check(code == STOPPED, f"the uninstall with the CLAP module loaded exited {code}, not {STOPPED}")
        check(prefix.state() == installed and prefix.entry() == entry,
              f"the uninstall stopped by a loaded module changed {changes(installed, prefix.state())}")
    prefix.uninstall()
    check(prefix.files() - before == SHARED and prefix.entry() is None, f"the uninstall left {sorted(prefix.files() - before)}")


def case_blocked_destinations(ctx):
    """Whatever stands where the install must write stops it before it changes anything."""
    prefix = Prefix(ctx, "blocked")
    vst3 = f"{COMMON}/VST3/XR Tuvren.vst3"
    clap = f"{COMMON}/CLAP/XR Tuvren.clap"

    def file_at(relative):
        os.makedirs(os.path.dirname(prefix.at(relative)), exist_ok=True)
        shutil.copy(os.path.join(ctx.unzipped, "XR Tuvren.clap"), prefix.at(relative))

    def folder_at(relative):
        os.makedirs(prefix.at(relative))

    def read_only_at(relative):
        file_at(relative)
        code, text = prefix.wine("attrib", ["wine", "attrib", "+r", "C:\\" + relative[len("drive_c/"):].replace("/", "\\")], 60)
        check(code == 0, f"attrib +r failed: {text}")

    for what, make, relative in (
            ("a file where the VST3 bundle goes (a module copied by hand)", file_at, vst3),
            ("a file where a folder inside the VST3 bundle goes", file_at, f"{vst3}/Contents/x86_64-win"),
            ("a file where the shared CLAP folder goes", file_at, f"{COMMON}/CLAP"),
            ("a folder where the CLAP module goes", folder_at, clap),
            ("a read-only CLAP module", read_only_at, clap),
            ("a file where the program's folder goes", file_at, PROGRAM),
            ("a folder where the readme goes", folder_at, f"{PROGRAM}/README.txt")):
        make(relative)
        blocked = prefix.state()
        check(prefix.install(ctx.installer) == STOPPED, f"the install did not stop at {what}")
        check(prefix.state() == blocked, f"the install stopped by {what} changed {changes(blocked, prefix.state())}")
        check(prefix.entry() is None, f"the install stopped by {what} registered an entry")
        path = prefix.at(relative)
        os.chmod(path, 0o755) if os.path.isdir(path) else os.chmod(path, 0o644)
        shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    check(prefix.install(ctx.installer) == 0, "the install failed once nothing stood in its way")


def case_disk_full(ctx):
    """Common Files on another drive (D:, a small disk): the install and its texts follow it;
    when the disk fills up halfway through, everything is as it was."""
    prefix = Prefix(ctx, "disk-full")
    disk = os.path.join(ctx.work, "small-disk")
    os.makedirs(disk, exist_ok=True)
    # Room for the VST3 bundle and a little more, not for the CLAP module as well.
    bundle = sum(os.path.getsize(os.path.join(d, n)) for d, _, names in os.walk(os.path.join(ctx.unzipped, "XR Tuvren.vst3"))
                 for n in names)
    kib = (bundle // 4096 + 64) * 4
    check(os.path.getsize(os.path.join(ctx.unzipped, "XR Tuvren.clap")) > 256 * 1024, "the CLAP module is too small for this case")
    code, text = run("mount", ["mount", "-t", "tmpfs", "-o", f"size={kib}k", "tmpfs", disk], dict(os.environ),
                     os.path.join(prefix.logs, "mount.log"), 30)
    check(code == 0, f"a small disk could not be mounted (this case needs root): {text}")
    try:
        os.symlink(disk, prefix.at("dosdevices/d:"))
        code, text = prefix.wine("common-files-on-d", ["wine", "reg", "add", r"HKLM\Software\Microsoft\Windows\CurrentVersion",
                                                      "/v", "CommonFilesDir", "/t", "REG_SZ", "/d", r"D:\Common Files", "/f"], 60)
        check(code == 0, f"Common Files could not be moved to D: {text}")

        check(prefix.install(ctx.installer, "/NOCLAP") == 0, "the install with Common Files on D: failed")
        check(os.path.isfile(os.path.join(disk, "Common Files/VST3/XR Tuvren.vst3/Contents/x86_64-win/XR Tuvren.vst3")),
              "the install did not put the VST3 bundle in the system's Common Files folder")
        with open(prefix.at(f"{PROGRAM}/README.txt"), "rb") as f:
            readme = f.read().decode()
        check(r"D:\Common Files\VST3\XR Tuvren.vst3" in readme, f"the readme does not name the folder used:\n{readme}")

        program, drive, entry = prefix.state(), tree_state(disk), prefix.entry()
        check(prefix.install(ctx.installer_of("1.3.0")) == STOPPED, "the install onto a full disk did not stop")
        check(prefix.state() == program and tree_state(disk) == drive and prefix.entry() == entry,
              f"the install onto a full disk left changes: {changes(program, prefix.state()) + changes(drive, tree_state(disk))}")
        prefix.uninstall()
        check(sorted(tree_state(disk)) == ["Common Files", "Common Files/VST3"], f"the uninstall left {sorted(tree_state(disk))} on D:")
    finally:
        prefix.wait_for_server()
        run("umount", ["umount", disk], dict(os.environ), os.path.join(prefix.logs, "umount.log"), 30)


def case_linked_shared_folder(ctx):
    """The shared CLAP folder moved elsewhere with a link (Wine's nearest to a junction): the
    link stays through an install and an uninstall, and so does its target."""
    prefix = Prefix(ctx, "linked")
    target = prefix.at("drive_c/Audio/CLAP")
    os.makedirs(target)
    os.makedirs(prefix.at(COMMON), exist_ok=True)
    os.symlink(target, prefix.at(f"{COMMON}/CLAP"))
    check(prefix.install(ctx.installer) == 0, "the install through a linked CLAP folder failed")
    check(os.path.isfile(os.path.join(target, "XR Tuvren.clap")), "the CLAP module did not land in the linked folder")
    prefix.uninstall()
    check(os.path.islink(prefix.at(f"{COMMON}/CLAP")) and os.path.isdir(target) and not os.listdir(target),
          "the uninstall did not leave the linked CLAP folder as it was")


def case_pages(ctx):
    """The interactive install's pages, photographed: welcome, licence, components, finish."""
    check(os.environ.get("DISPLAY"), "no DISPLAY for the interactive install")
    prefix = Prefix(ctx, "pages")
    log = open(os.path.join(prefix.logs, "interactive.log"), "wb")
    process = subprocess.Popen(["wine", ctx.installer], env=prefix.env, stdout=log, stderr=subprocess.STDOUT,
                               start_new_session=True)
    title = f"XR Tuvren {ctx.version} Setup"
    try:
        for page, keys in (("welcome", ["Return"]), ("licence", ["Return"]), ("components", ["Return"]), ("finish", ["Return"])):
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
         "downgrade": case_downgrade, "module-in-use": case_module_in_use, "blocked-destinations": case_blocked_destinations,
         "disk-full": case_disk_full, "linked-shared-folder": case_linked_shared_folder, "pages": case_pages}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True, help="the release packages (scripts/package.sh's output)")
    parser.add_argument("--loader", required=True, help="the Windows tuvren-loader.exe (scripts/build-windows.sh)")
    parser.add_argument("--work", required=True)
    parser.add_argument("--only", action="append", choices=sorted(CASES))
    parser.add_argument("--signed-by", help="a signed release: the certificate its Windows files must verify with")
    options = parser.parse_args()
    return run_cases(CASES, options.only or list(CASES), Context(options))


if __name__ == "__main__":
    sys.exit(main())
