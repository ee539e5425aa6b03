#!/usr/bin/env python3
"""The benchmarks of nep in one run: our installer against NSIS 3 (zlib)
and against the limits of this machine, on the same payload.

usage: bench.py NATIVE_TREE CROSS_TREE WORK_DIR [--size MB] [--big-size MB]
                [--runs N] [--build-runs N] [--label NAME]

Builds our installer with nep-pack (all cores and one thread) and an NSIS
installer from the same payload, installs each under one private Wine
prefix into a fresh folder (ours through its dialog, NSIS silently),
checks the installed trees against the payload, measures the native
limits (libdeflate's inflate plus writing the files, a plain copy) and a
plain `cp -r` of the payload beside each build, and Wine's cost
of a trivial process and of a program that only shows a dialog, our
installer's peak memory for the payload and one ten times larger, and the
sizes of the two smallest installers. Each figure and its peer or limit are
taken in the same round, one after the other, so that every round gives a
ratio under the same load. Writes WORK_DIR/results-NAME.json; report.py
turns the results of one or more runs (all cores, pinned to two) into
docs/benchmarks.md and its chart. Needs a display (make bench runs it
through scripts/with-display.sh).
"""
import argparse
import hashlib
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WINE_RUN = os.path.join(REPO, "cmake", "wine-run.sh")


def log(text):
    print("bench: " + text, file=sys.stderr, flush=True)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def timed(cmd, **kw):
    start = time.monotonic()
    run(cmd, stdout=subprocess.DEVNULL, **kw)
    return (time.monotonic() - start) * 1000.0


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def fresh(path):
    if os.path.exists(path):
        shutil.rmtree(path)
    subprocess.run(["sync"], check=True)


def parse_pairs(text):
    pairs = {}
    for line in text.replace("\r", "").splitlines():
        if "=" in line:
            key, value = line.split("=", 1)
            pairs.setdefault(key, []).append(value)
    return pairs


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def median(values):
    return statistics.median(values)


class Wine:
    """One private prefix below the work folder for every Windows program
    of the run, with a server kept up for the whole run so that no
    measured start pays for a server start."""

    def __init__(self, root):
        self.root = root
        self.env = dict(os.environ, WINEPREFIX=os.path.join(root, "prefix"), WINEARCH="win32",
                        WINEDEBUG="-all")

    def start(self):
        run(["sh", WINE_RUN, self.root, "cmd", "/c", "exit"], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.server = subprocess.Popen(["wineserver", "-f", "-p"], env=self.env,
                                       stderr=subprocess.DEVNULL)

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        self.server.wait()

    def call(self, *args):
        done = subprocess.run(["sh", WINE_RUN, self.root] + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
        pairs = parse_pairs(done.stdout)
        if done.returncode != 0 or "error" in pairs:
            raise SystemExit("bench: %s failed: %s %s" % (" ".join(args), done.stdout, done.stderr))
        return pairs


def same_tree(payload, installed, extra=()):
    """The installed tree holds exactly the payload's files and bytes, plus
    the named extra files (our uninstall log)."""
    cmd = ["diff", "-r", "-q", payload, installed]
    done = subprocess.run(cmd, stdout=subprocess.PIPE, text=True)
    lines = [l for l in done.stdout.splitlines()
             if not any(l == "Only in %s: %s" % (installed, e) for e in extra)]
    if lines:
        raise SystemExit("bench: %s differs from %s:\n%s" % (installed, payload, "\n".join(lines[:10])))


def machine():
    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        mem_kb = int(f.readline().split()[1])
    distro = "unknown"
    if os.path.exists("/etc/os-release"):
        with open("/etc/os-release") as f:
            for line in f:
                if line.startswith("PRETTY_NAME="):
                    distro = line.split("=", 1)[1].strip().strip('"')

    def out(cmd):
        try:
            return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  text=True).stdout.strip().splitlines()[0]
        except (OSError, IndexError):
            return "unknown"

    zlib = "unknown"
    try:
        zlib = re.search(r"ZLIB_VERSION \"([^\"]+)\"", open("/usr/include/zlib.h").read()).group(1)
    except (OSError, AttributeError):
        pass
    fs_line = out(["sh", "-c", "df -T '%s' | tail -1" % REPO]).split()
    return {
        "cpu": cpu,
        "cores": os.cpu_count(),
        "memory_gb": round(mem_kb / 1024 / 1024, 1),
        "system": "%s, Linux %s" % (distro, platform.release()),
        "wine": out(["wine", "--version"]),
        "makensis": out(["makensis", "-VERSION"]),
        "zlib": zlib,
        "gcc": out(["gcc", "--version"]),
        "mingw": out(["i686-w64-mingw32-gcc-posix", "--version"]),
        "filesystem": fs_line[1] if len(fs_line) > 1 else "unknown",
        "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
        "cpus_used": len(os.sched_getaffinity(0)),
        "commit": out(["git", "-C", REPO, "describe", "--always", "--dirty"]),
    }


def write_manifest(path, payload, with_files=True, uninstaller=False):
    lines = ['[application]', 'name = "Bench"', "destination = 'C:\\bench'", 'package = "bench"']
    if uninstaller:
        lines += ["uninstaller = true"]
    if with_files:
        lines += ["", "[[files]]", 'source = "%s"' % os.path.abspath(payload)]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def write_nsis_script(path, payload, out_exe, uninstaller=False):
    lines = [
        "Name \"Bench\"",
        "OutFile \"%s\"" % os.path.abspath(out_exe),
        "SetCompressor zlib",
        "InstallDir \"C:\\bench\"",
        "RequestExecutionLevel user",
        "Section",
    ]
    if payload:
        lines += ["  SetOutPath \"$INSTDIR\"", "  File /r \"%s/*\"" % os.path.abspath(payload)]
    if uninstaller:
        lines += ["  WriteUninstaller \"$INSTDIR\\uninstall.exe\"", "SectionEnd",
                  "Section \"Uninstall\"", "  RMDir /r \"$INSTDIR\""]
    lines += ["SectionEnd"]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def payload_tree(work, size):
    """The payload of `size` MB, generated once per size and seed."""
    path = os.path.join(work, "payload-%d" % size)
    stamp = path + ".done"
    if not os.path.exists(stamp):
        log("generating the %d MB payload" % size)
        run([sys.executable, os.path.join(REPO, "bench", "gen_payload.py"), path, "--size", str(size)],
            stdout=subprocess.DEVNULL)
        open(stamp, "w").close()
    return path


def build_ours(nep_pack, stub, manifest, out_exe, threads):
    cmd = [nep_pack, "build", manifest, "-o", out_exe, "--stub", stub, "-q"]
    if threads:
        cmd += ["-j", str(threads)]
    return timed(cmd)


def check_many(nep_pack, work, count, runs):
    """`nep-pack build --check` of a manifest whose folder holds `count`
    small files: the time of reading and checking every name (the
    duplicate check among them), nothing packed or written."""
    folder = os.path.join(work, "many-%d" % count)
    stamp = folder + ".done"
    if not os.path.exists(stamp):
        log("writing %d small files" % count)
        for i in range(count):
            sub = os.path.join(folder, "d%03d" % (i // 1000))
            if i % 1000 == 0:
                os.makedirs(sub, exist_ok=True)
            with open(os.path.join(sub, "f%06d.txt" % i), "w") as f:
                f.write("%d\n" % i)
        open(stamp, "w").close()
    manifest = os.path.join(work, "nep-many-%d.toml" % count)
    with open(manifest, "w") as f:
        f.write("[application]\nname = \"Many Files\"\n[[files]]\nsource = \"%s\"\n" % folder)
    return [timed([nep_pack, "build", manifest, "--check", "--package-only", "-q"])
            for _ in range(runs)]


def big_run(args, work, big_size, nep_pack, stub, wine, driver):
    """One install of a payload ten times larger, for the memory figure."""
    big_payload = payload_tree(work, big_size)
    big_manifest = os.path.join(work, "nep-%d.toml" % big_size)
    write_manifest(big_manifest, big_payload)
    big_exe = os.path.join(work, "ours-%d.exe" % big_size)
    log("building the %d MB installer" % big_size)
    big_build = build_ours(nep_pack, stub, big_manifest, big_exe, 0)
    dest_big = os.path.join(work, "dest-big")
    fresh(dest_big)
    log("installing the %d MB payload" % big_size)
    pairs = wine.call(driver, "ours", windows_path(big_exe), windows_path(dest_big))
    run_figures = {k: float(v[0]) for k, v in pairs.items()}
    same_tree(big_payload, dest_big, extra=["UnInstall.log"])
    fresh(dest_big)
    return {"install": run_figures, "build_ms": big_build,
            "installer_bytes": os.path.getsize(big_exe)}


def uninstall_round(wine, driver, ours_u, nsis_u, work):
    """Our uninstaller ("Yes" at once, to its last message and to the folder
    gone) and NSIS's (silent, in place), each on a fresh installation of the
    same payload by its own installer."""
    one = {}
    dest_ours = os.path.join(work, "dest-ours-uninstall")
    dest_nsis = os.path.join(work, "dest-nsis-uninstall")
    fresh(dest_ours)
    wine.call(driver, "ours", windows_path(ours_u), windows_path(dest_ours))
    subprocess.run(["sync"], check=True)
    pairs = wine.call(driver, "uninstall", windows_path(dest_ours))
    one["uninstall_ours"] = {k: float(v[0]) for k, v in pairs.items()}
    if os.path.exists(dest_ours):
        sys.exit("bench: our uninstaller left %s" % dest_ours)
    fresh(dest_nsis)
    wine.call(driver, "nsis", windows_path(nsis_u), windows_path(dest_nsis))
    subprocess.run(["sync"], check=True)
    pairs = wine.call(driver, "nsis-uninstall", windows_path(dest_nsis))
    one["uninstall_nsis"] = {k: float(v[0]) for k, v in pairs.items()}
    left = os.listdir(dest_nsis) if os.path.exists(dest_nsis) else []
    if left not in ([], ["uninstall.exe"]):
        sys.exit("bench: NSIS's uninstaller left %s" % ", ".join(left))
    fresh(dest_nsis)
    return one


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("native")
    parser.add_argument("cross")
    parser.add_argument("work")
    parser.add_argument("--size", type=int, default=200)
    parser.add_argument("--big-size", type=int, default=None, help="default: ten times --size; 0 skips")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--build-runs", type=int, default=3)
    parser.add_argument("--label", default="all", help="names the results file")
    parser.add_argument("--stub", help="the installer stub (default: the cross tree's)")
    args = parser.parse_args()
    big_size = args.size * 10 if args.big_size is None else args.big_size

    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    nep_pack = os.path.join(args.native, "tools", "pack", "nep-pack")
    limits = os.path.join(args.native, "bench", "nep_bench_limits")
    stub = args.stub or os.path.join(args.cross, "src", "shell", "nep-stub.exe")
    driver = windows_path(os.path.join(args.cross, "bench", "nep_bench_driver.exe"))
    trivial = windows_path(os.path.join(args.cross, "bench", "nep_bench_trivial.exe"))
    dialog_only = windows_path(os.path.join(args.cross, "bench", "nep_bench_dialog.exe"))
    cores = len(os.sched_getaffinity(0))
    results = {"machine": machine(), "size_mb": args.size, "big_size_mb": big_size,
               "runs": args.runs, "build_runs": args.build_runs, "label": args.label,
               "load_before": list(os.getloadavg())}
    log("%d cores, payload %d MB, %d runs" % (cores, args.size, args.runs))

    # ---- builds ------------------------------------------------------------
    payload = payload_tree(work, args.size)
    manifest = os.path.join(work, "nep-%d.toml" % args.size)
    write_manifest(manifest, payload)
    ours_all = os.path.join(work, "ours-%d.exe" % args.size)
    ours_one = os.path.join(work, "ours-%d-j1.exe" % args.size)
    nsis_exe = os.path.join(work, "nsis-%d.exe" % args.size)
    nsis_script = os.path.join(work, "nsis-%d.nsi" % args.size)
    write_nsis_script(nsis_script, payload, nsis_exe)
    build_all, build_one, build_nsis, build_cp, digests = [], [], [], [], set()
    dest_cp = os.path.join(work, "dest-cp")
    for i in range(args.build_runs):
        log("build run %d of %d" % (i + 1, args.build_runs))
        # Each build and its copy start with nothing left to write back.
        fresh(dest_cp)
        build_all.append(build_ours(nep_pack, stub, manifest, ours_all, 0))
        digests.add(digest(ours_all))
        # The input's own cost: the payload read and written once, on the
        # same disk, as the build reads it and writes the installer.
        subprocess.run(["sync"], check=True)
        build_cp.append(timed(["cp", "-r", payload, dest_cp]))
        fresh(dest_cp)
        build_one.append(build_ours(nep_pack, stub, manifest, ours_one, 1))
        digests.add(digest(ours_one))
        build_nsis.append(timed(["makensis", "-V1", nsis_script]))
    # Every build, on any number of threads, gives the same bytes.
    identical = len(digests) == 1
    results["build"] = {"ours_all_ms": build_all, "ours_one_ms": build_one, "nsis_ms": build_nsis,
                        "cp_ms": build_cp, "identical": identical}
    results["installer_bytes"] = {"ours": os.path.getsize(ours_all), "nsis": os.path.getsize(nsis_exe)}

    # ---- checking a manifest of 100,000 files ------------------------------
    results["check_100k_ms"] = check_many(nep_pack, work, 100000, args.build_runs)
    log("--check of 100000 files: %s ms" % ", ".join("%.0f" % t for t in results["check_100k_ms"]))

    # ---- the smallest installers -------------------------------------------
    empty_manifest = os.path.join(work, "nep-empty.toml")
    write_manifest(empty_manifest, None, with_files=False)
    empty_ours = os.path.join(work, "ours-empty.exe")
    build_ours(nep_pack, stub, empty_manifest, empty_ours, 0)
    empty_script = os.path.join(work, "nsis-empty.nsi")
    empty_nsis = os.path.join(work, "nsis-empty.exe")
    write_nsis_script(empty_script, None, empty_nsis)
    run(["makensis", "-V1", empty_script], stdout=subprocess.DEVNULL)
    results["empty"] = {"ours": os.path.getsize(empty_ours), "nsis": os.path.getsize(empty_nsis),
                        "stub": os.path.getsize(stub)}

    # ---- the uninstallers: ours and NSIS's, each with its own installer ---
    uninstall_manifest = os.path.join(work, "nep-%d-uninstall.toml" % args.size)
    write_manifest(uninstall_manifest, payload, uninstaller=True)
    ours_u = os.path.join(work, "ours-%d-uninstall.exe" % args.size)
    run([nep_pack, "build", uninstall_manifest, "-o", ours_u, "--stub", stub, "--uninstaller",
         os.path.join(args.cross, "src", "uninstall", "nep-uninstall.exe"), "-q"],
        stdout=subprocess.DEVNULL)
    nsis_u = os.path.join(work, "nsis-%d-uninstall.exe" % args.size)
    nsis_u_script = os.path.join(work, "nsis-%d-uninstall.nsi" % args.size)
    write_nsis_script(nsis_u_script, payload, nsis_u, uninstaller=True)
    run(["makensis", "-V1", nsis_u_script], stdout=subprocess.DEVNULL)

    # ---- installs under Wine, each round with its peers and limits -------
    wine = Wine(os.path.join(work, "wine"))
    wine.start()
    try:
        wine.call(driver, "trivial", trivial, "3")  # the first starts warm the caches
        wine.call(driver, "dialog", dialog_only, "2")
        rounds = []
        dest_ours = os.path.join(work, "dest-ours")
        dest_nsis = os.path.join(work, "dest-nsis")
        dest_native = os.path.join(work, "dest-native")
        for i in range(args.runs):
            log("install round %d of %d" % (i + 1, args.runs))
            one = {}
            fresh(dest_ours)
            pairs = wine.call(driver, "ours", windows_path(ours_all), windows_path(dest_ours))
            one["ours"] = {k: float(v[0]) for k, v in pairs.items()}
            same_tree(payload, dest_ours, extra=["UnInstall.log"])
            fresh(dest_ours)
            fresh(dest_nsis)
            pairs = wine.call(driver, "nsis", windows_path(nsis_exe), windows_path(dest_nsis))
            one["nsis"] = {k: float(v[0]) for k, v in pairs.items()}
            same_tree(payload, dest_nsis)
            fresh(dest_nsis)
            fresh(dest_native)
            os.makedirs(dest_native)
            out = subprocess.run([limits, "inflate", ours_all, dest_native], check=True,
                                 stdout=subprocess.PIPE, text=True).stdout
            one["native_inflate_ms"] = float(parse_pairs(out)["ms"][0])
            if i == 0:
                same_tree(payload, dest_native)
            fresh(dest_native)
            out = subprocess.run([limits, "copy", payload, dest_native], check=True,
                                 stdout=subprocess.PIPE, text=True).stdout
            one["native_copy_ms"] = float(parse_pairs(out)["ms"][0])
            fresh(dest_native)
            one["trivial_ms"] = [float(v) for v in
                                 wine.call(driver, "trivial", trivial, "3")["start_to_exit_ms"]]
            one["dialog_ms"] = [float(v) for v in
                                wine.call(driver, "dialog", dialog_only, "3")["start_to_dialog_ms"]]
            one.update(uninstall_round(wine, driver, ours_u, nsis_u, work))
            rounds.append(one)
        results["rounds"] = rounds

        # ---- memory with a payload ten times larger ------------------------
        if big_size:
            try:
                results["big"] = big_run(args, work, big_size, nep_pack, stub, wine, driver)
            except (SystemExit, subprocess.CalledProcessError) as failure:
                log("the %d MB run failed: %s" % (big_size, failure))
                results["big_error"] = str(failure)
    finally:
        wine.stop()

    results["load_after"] = list(os.getloadavg())
    out = os.path.join(work, "results-%s.json" % args.label)
    with open(out, "w") as f:
        json.dump(results, f, indent=1)
    log("wrote %s" % out)


if __name__ == "__main__":
    main()
