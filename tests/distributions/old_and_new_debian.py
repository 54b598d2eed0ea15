#!/usr/bin/env python3
"""The Linux release as users of other systems get it: the release archives' modules checked
with readelf against what every distribution has; a fresh Debian 11 root (minbase, the hosts'
packages, no libjpeg) in which lv2file renders the archive's LV2, and tuvren-loader (built on
the release's own base) renders its CLAP and VST3, each bit for bit what this machine's VST3
renders, and lv2ls finds the LV2 copied into /usr/local/lib/lv2; the .deb installed with
apt-get in that root and in a fresh Debian 13 root, with the names it recommends there too,
where lv2ls then lists the plug-in and, without the X libraries, no format claims an
editor; and the arm64 archive's modules under qemu-user, through the arm64 test hosts and the arm64
loader.

Every step has a time limit; a host that dies is reported with what it said. The roots and
logs stay in the work folder (in the build tree). Needs root (mmdebstrap, chroot, mounts).

    old_and_new_debian.py --dist DIR --build DIR --arm64-build DIR --loader PATH --arm64-loader PATH
                          --editor-check PATH --arm64-sysroot DIR --work DIR [--only CASE]...
"""

import argparse
import glob
import os
import shutil
import signal
import subprocess
import sys
import tarfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lv2apps"))
from debian_lv2_hosts import (TUNED, URI, Failure, check, first_difference, read_wav,  # noqa: E402
                              run, run_cases, test_signal, write_wav)

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
ROOT_TIME_LIMIT = int(os.environ.get("TUVREN_ROOT_TIME_LIMIT", "300"))
# What the hosts in a root need beside the plug-in's own libraries: lv2file and lv2ls, and the
# X11 libraries the loader links.
HOST_PACKAGES = ["lv2file", "lilv-utils", "libfreetype6", "libfontconfig1", "libx11-6", "libxtst6"]


def settings_args(style):
    """The tuned settings as lv2file (-p ID:VALUE) or the loader (--ID VALUE) take them."""
    args = []
    for key, value in TUNED.items():
        args += ["-p", f"{key}:{value}"] if style == "lv2file" else [f"--{key}", str(value)]
    return args


def host_run(name, args, log, seconds, env=None):
    """run(), and a host that dies of a signal is a failure that quotes the host."""
    code, text = run(name, args, env or dict(os.environ), log, seconds)
    if code < 0:
        raise Failure(f"{name} was ended by {signal.Signals(-code).name}; it said:\n{text.strip()[-2000:]}")
    return code, text


# --- roots ----------------------------------------------------------------------------------

def archive_uri():
    out = subprocess.run(["apt-get", "indextargets", "--no-release-info", "--format", "$(REPO_URI) $(RELEASE)",
                          "Created-By: Packages"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 2 and "security" not in fields[1]:
            return fields[0].rstrip("/")
    raise Failure("no Debian archive address found in the machine's apt sources")


def first_line_naming(log_path, patterns):
    with open(log_path, errors="replace") as f:
        lines = f.read().splitlines()
    for pattern in patterns:
        for line in lines:
            if pattern in line:
                return line.strip()
    return next((l.strip() for l in lines if l.startswith(("E:", "W:"))), lines[-1].strip() if lines else "no output")


class Root:
    """A fresh minimal Debian system for chroot, with /proc mounted while in use (mmdebstrap
    makes the few device nodes in /dev that the hosts and apt need)."""

    def __init__(self, work, suite, packages):
        self.suite = suite
        self.path = os.path.join(work, f"root-{suite}")
        self.log_dir = os.path.join(work, f"logs-{suite}")
        os.makedirs(self.log_dir, exist_ok=True)
        self.proc = os.path.join(self.path, "proc")
        # A run that was killed may have left its root's /proc mounted: never delete through it.
        if subprocess.run(["mountpoint", "-q", self.proc]).returncode == 0:
            subprocess.run(["umount", "-l", self.proc], check=True)
        shutil.rmtree(self.path, ignore_errors=True)
        log = os.path.join(self.log_dir, "mmdebstrap.log")
        check(shutil.which("mmdebstrap"), "mmdebstrap is missing (scripts/install-deps.sh --packages installs it)")
        code, _ = run("mmdebstrap", ["mmdebstrap", "--variant=minbase", "--include=" + ",".join(packages),
                                     suite, self.path, f"deb {archive_uri()} {suite} main"],
                      dict(os.environ), log, ROOT_TIME_LIMIT)
        check(code == 0, f"making the {suite} root failed: " + first_line_naming(
            log, ["Unable to locate package", "has no installation candidate", "Failed to fetch",
                  "Temporary failure resolving", "Could not resolve", "Could not connect"]) + f" (log: {log})")
        # apt-get in the root reaches the archive by the machine's own name service.
        if os.path.exists("/etc/resolv.conf"):
            shutil.copy("/etc/resolv.conf", os.path.join(self.path, "etc/resolv.conf"))

    def __enter__(self):
        subprocess.run(["mount", "-t", "proc", "proc", self.proc], check=True)
        return self

    def __exit__(self, *_):
        subprocess.run(["umount", "-l", self.proc], check=False)

    def inside(self, path):
        """A path of the root as the machine sees it."""
        return os.path.join(self.path, path.lstrip("/"))

    def run(self, name, args, seconds, env=None):
        log = os.path.join(self.log_dir, f"{name}.log")
        variables = ["HOME=/root", "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8",
                     "DEBIAN_FRONTEND=noninteractive"] + [f"{k}={v}" for k, v in (env or {}).items()]
        return host_run(name, ["chroot", self.path, "/usr/bin/env", "-i", *variables, *args], log, seconds)

    def has_package(self, package):
        # dpkg also knows a package that something merely recommends ("unknown ok not-installed").
        code, text = self.run(f"dpkg-query-{package}", ["dpkg-query", "-W", "-f=${Status}", package], 30)
        return code == 0 and text.split()[-3:] == ["install", "ok", "installed"]

    def install_deb(self, deb):
        shutil.copy(deb, self.inside("/tmp"))
        code, text = self.run("apt-get-update", ["apt-get", "-q", "update"], 120)
        check(code == 0, f"apt-get update failed in the {self.suite} root: {text.strip()[-500:]}")
        # What it recommends goes by names this release has too.
        fields = subprocess.run(["dpkg-deb", "-f", deb, "Recommends"], capture_output=True, text=True, check=True).stdout
        for name in (n.strip() for n in fields.split(",") if n.strip()):
            code, text = self.run(f"apt-cache-{name}", ["apt-cache", "show", "--no-all-versions", name], 60)
            check(code == 0 and f"Package: {name}" in text, f"the {self.suite} root has no package {name}, which the .deb recommends")
        code, text = self.run("apt-get-install", ["apt-get", "-q", "-y", "--no-install-recommends", "install",
                                                  "/tmp/" + os.path.basename(deb)], 240)
        check(code == 0, f"apt-get install of the .deb failed in the {self.suite} root:\n{text.strip()[-1500:]}")
        code, text = self.run("lv2ls", ["lv2ls"], 60)
        check(code == 0 and URI in text.split(), f"lv2ls in the {self.suite} root does not list {URI}:\n{text}")
        for path in ("/usr/lib/vst3/XR Tuvren.vst3/Contents/x86_64-linux/XR Tuvren.so", "/usr/lib/clap/XR Tuvren.clap"):
            check(os.path.isfile(self.inside(path)), f"the .deb installed no {path} in the {self.suite} root")


# --- the cases ------------------------------------------------------------------------------

class Context:
    def __init__(self, options):
        self.dist = os.path.abspath(options.dist)
        self.build = os.path.abspath(options.build)
        self.arm64_build = os.path.abspath(options.arm64_build)
        self.loader = os.path.abspath(options.loader)
        self.editor_check = os.path.abspath(options.editor_check)
        self.arm64_loader = os.path.abspath(options.arm64_loader)
        self.arm64_sysroot = os.path.abspath(options.arm64_sysroot)
        self.work = os.path.abspath(options.work)
        os.makedirs(self.work, exist_ok=True)
        self.input = os.path.join(self.work, "input.wav")
        write_wav(self.input, test_signal())
        self.unpacked = {}
        self._expected = None

    def archive(self, processor):
        """The release archive for a processor, unpacked once; its folder."""
        if processor not in self.unpacked:
            found = glob.glob(os.path.join(self.dist, f"XR-Tuvren-*-linux-{processor}.tar.gz"))
            check(len(found) == 1, f"no single {processor} archive in {self.dist}: {found}")
            target = os.path.join(self.work, f"archive-{processor}")
            shutil.rmtree(target, ignore_errors=True)
            with tarfile.open(found[0]) as archive:
                archive.extractall(target)
            (folder,) = os.listdir(target)
            self.unpacked[processor] = os.path.join(target, folder)
        return self.unpacked[processor]

    def modules(self, processor):
        folder = self.archive(processor)
        return [os.path.join(folder, f"XR Tuvren.vst3/Contents/{processor}-linux/XR Tuvren.so"),
                os.path.join(folder, "XR Tuvren.lv2/libXR Tuvren.so"),
                os.path.join(folder, "XR Tuvren.clap")]

    def expected(self):
        """What this machine's VST3 (the suite's build) renders of the input, through JUCE's hosting."""
        if self._expected is None:
            out = os.path.join(self.work, "expected.wav")
            render = os.path.join(self.build, "tools/tuvren-render/tuvren-render")
            vst3 = os.path.join(self.build, "project/Tuvren_artefacts/Release/VST3/XR Tuvren.vst3")
            code, text = host_run("tuvren-render", [render, self.input, "-o", out, "--float", "--force", "--plugin", vst3,
                                                    *settings_args("loader")], out + ".log", 120)
            check(code == 0, f"tuvren-render failed ({code}): {text}")
            self._expected = read_wav(out)
        return self._expected

    def compare(self, what, path):
        check(os.path.isfile(path), f"{what} wrote no output")
        difference = first_difference(read_wav(path), self.expected())
        check(difference is None, f"{what} differs from this machine's VST3: {difference}")


def case_module_needs(ctx):
    modules = ctx.modules("x86_64") + ctx.modules("aarch64")
    code, text = host_run("check-module-needs", [sys.executable, os.path.join(REPO, "scripts/check-module-needs.py"), *modules],
                          os.path.join(ctx.work, "module-needs.log"), 60)
    print(text.strip().replace(ctx.work + "/", ""), flush=True)
    check(code == 0, "a release module asks for more than every distribution has (above)")


def case_debian11(ctx):
    with Root(ctx.work, "bullseye", HOST_PACKAGES) as root:
        # The test proves nothing if the root brings the JPEG library the old modules needed
        # (libpng comes with FreeType here, as on most systems).
        check(not root.has_package("libjpeg62-turbo"), "the Debian 11 root has libjpeg62-turbo: it must lack it")

        shutil.copytree(ctx.archive("x86_64"), root.inside("/opt/tuvren"))
        # lv2file looks where a user's LV2 folder would be, with the LV2 bundle alone in it.
        shutil.copytree(os.path.join(ctx.archive("x86_64"), "XR Tuvren.lv2"), root.inside("/opt/lv2/XR Tuvren.lv2"))
        shutil.copy(ctx.loader, root.inside("/opt/tuvren-loader"))
        shutil.copy(ctx.input, root.inside("/tmp/input.wav"))

        code, text = root.run("lv2file", ["lv2file", "-i", "/tmp/input.wav", "-o", "/tmp/lv2file.wav", "--ignore-clipping",
                                          *settings_args("lv2file"), URI], 120, env={"LV2_PATH": "/opt/lv2"})
        check(code == 0, f"lv2file failed in the Debian 11 root ({code}):\n{text.strip()[-1500:]}")
        ctx.compare("lv2file's render of the archive's LV2 in the Debian 11 root", root.inside("/tmp/lv2file.wav"))

        for flag, module in (("--clap", "/opt/tuvren/XR Tuvren.clap"), ("--vst3", "/opt/tuvren/XR Tuvren.vst3")):
            out = f"/tmp/loader{flag[1:]}.wav"
            code, text = root.run(f"tuvren-loader{flag[1:]}", ["/opt/tuvren-loader", flag, module, "/tmp/input.wav", out,
                                                               *settings_args("loader")], 120)
            check(code == 0, f"tuvren-loader {flag} failed in the Debian 11 root ({code}):\n{text.strip()[-1500:]}")
            ctx.compare(f"the archive's {flag[2:].upper()} through tuvren-loader in the Debian 11 root", root.inside(out))

        # Copied for every user as INSTALL.txt says, under /usr/local, lilv's hosts find it there.
        shutil.copytree(os.path.join(ctx.archive("x86_64"), "XR Tuvren.lv2"), root.inside("/usr/local/lib/lv2/XR Tuvren.lv2"))
        code, text = root.run("lv2ls-usr-local", ["lv2ls"], 60)
        check(code == 0 and URI in text.split(), f"lv2ls in the Debian 11 root does not find {URI} in /usr/local/lib/lv2:\n{text}")
        shutil.rmtree(root.inside("/usr/local/lib/lv2/XR Tuvren.lv2"))

        root.install_deb(deb_for(ctx, "amd64"))


def case_debian13(ctx):
    with Root(ctx.work, "trixie", ["lilv-utils"]) as root:
        root.install_deb(deb_for(ctx, "amd64"))

        # The package recommends the X libraries, which apt leaves out here: where they are
        # missing, every format refuses its editor rather than claim one that shows nothing.
        check(not root.has_package("libx11-6"), "the Debian 13 root has libx11-6: it must lack the X libraries")
        shutil.copy(ctx.editor_check, root.inside("/opt/tuvren-editor-check"))
        code, text = root.run("tuvren-editor-check", ["/opt/tuvren-editor-check",
                                                      "--vst3", "/usr/lib/vst3/XR Tuvren.vst3/Contents/x86_64-linux/XR Tuvren.so",
                                                      "--lv2", "/usr/lib/lv2/XR Tuvren.lv2", "--clap", "/usr/lib/clap/XR Tuvren.clap"], 60)
        check(code == 0, f"without the X libraries a format still claims an editor (exit {code}):\n{text.strip()[-1500:]}")


def case_arm64(ctx):
    vst3, lv2, clap = ctx.modules("aarch64")
    vst3_bundle = os.path.dirname(os.path.dirname(os.path.dirname(vst3)))
    tests = os.path.join(ctx.arm64_build, "tests")
    check(os.path.isdir(tests), f"no arm64 test build in {ctx.arm64_build} (scripts/build-arm64.sh makes it)")
    suites = [("TuvrenRawHostTests", "vst3sdk", {"TUVREN_BUNDLE": vst3_bundle},
               "RawHostBlocks.*:RawHostParameters.QueueValuesFromTheHost:RawHostState.DamagedAndHostileStates"),
              ("TuvrenLv2HostTests", "lilvhost", {"TUVREN_LV2_BUNDLE": os.path.dirname(lv2)}, "Lv2Audio.*:Lv2State.*:Lv2Parameters.*"),
              ("TuvrenClapHostTests", "claphost", {"TUVREN_CLAP": clap}, "ClapModule.*:ClapAudio.*:ClapState.*")]
    for program, folder, env, tests_filter in suites:
        log = os.path.join(ctx.work, f"arm64-{program}.log")
        code, text = host_run(program, ["qemu-aarch64", os.path.join(tests, folder, program), "--gtest_brief=1",
                                        f"--gtest_filter={tests_filter}"], log, 900, env=dict(os.environ, **env))
        check(code == 0, f"the arm64 archive's module fails {program} under qemu-user:\n{text.strip()[-1500:]}")

    for flag, module in (("--clap", clap), ("--vst3", vst3_bundle)):
        out = os.path.join(ctx.work, f"arm64-loader{flag[1:]}.wav")
        code, text = host_run("tuvren-loader", ["qemu-aarch64", "-L", ctx.arm64_sysroot, ctx.arm64_loader, flag, module, ctx.input, out,
                                                *settings_args("loader")], out + ".log", 600)
        check(code == 0, f"the arm64 tuvren-loader {flag} failed ({code}):\n{text.strip()[-1500:]}")
        ctx.compare(f"the arm64 archive's {flag[2:].upper()} through tuvren-loader under qemu-user", out)


def deb_for(ctx, arch):
    found = glob.glob(os.path.join(ctx.dist, f"xr-tuvren_*_{arch}.deb"))
    check(len(found) == 1, f"no single {arch} .deb in {ctx.dist}: {found}")
    return found[0]


CASES = {"module-needs": case_module_needs, "debian11": case_debian11, "debian13": case_debian13, "arm64": case_arm64}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True, help="the release packages (scripts/package.sh's output)")
    parser.add_argument("--build", required=True, help="the suite's build: this machine's VST3 and tuvren-render")
    parser.add_argument("--arm64-build", required=True, help="the arm64 test build (scripts/build-arm64.sh)")
    parser.add_argument("--loader", required=True, help="tuvren-loader built on the release's base for x86-64")
    parser.add_argument("--arm64-loader", required=True, help="the same for arm64")
    parser.add_argument("--editor-check", required=True, help="tuvren-editor-check built on the release's base for x86-64")
    parser.add_argument("--arm64-sysroot", required=True, help="the arm64 build root, for qemu-user's -L")
    parser.add_argument("--work", required=True)
    parser.add_argument("--only", action="append", choices=sorted(CASES))
    options = parser.parse_args()
    return run_cases(CASES, options.only or list(CASES), Context(options))


if __name__ == "__main__":
    sys.exit(main())
