"""docs/benchmarks.md and its chart from the results of bench.py."""
import os
import statistics
import subprocess


def med(values):
    return statistics.median(values)


def ms(value):
    return "%.0f ms" % value


def mib(value):
    return "%.1f MiB" % (value / 1048576.0)


def kb(value):
    return "%s bytes (%.1f KiB)" % (format(value, ","), value / 1024.0)


def verdict(ratio, limit):
    return "met" if ratio <= limit else "**missed**"


def figures(r):
    """Medians and ratios: every figure the page shows."""
    f = {}
    ours = r["install"]["ours"]
    nsis = r["install"]["nsis"]
    f["ours_install"] = med([run["start_to_complete_ms"] for run in ours])
    f["ours_dialog"] = med([run["start_to_dialog_ms"] for run in ours])
    f["ours_work"] = med([run["next_to_complete_ms"] for run in ours])
    f["ours_exit"] = med([run["start_to_exit_ms"] for run in ours])
    f["nsis_install"] = med([run["start_to_exit_ms"] for run in nsis])
    f["trivial"] = med(r["trivial_ms"])
    f["native_inflate"] = med(r["native"]["inflate_write_ms"])
    f["native_copy"] = med(r["native"]["copy_ms"])
    f["limit"] = f["native_inflate"] + f["trivial"]
    f["build_all"] = med(r["build"]["ours_all_ms"])
    f["build_one"] = med(r["build"]["ours_one_ms"])
    f["build_nsis"] = med(r["build"]["nsis_ms"])
    f["mem_private"] = med([run["max_pagefile"] for run in ours])
    f["mem_ws"] = med([run["peak_working_set"] for run in ours])
    f["nsis_private"] = med([run["max_pagefile"] for run in nsis])
    f["nsis_ws"] = med([run["peak_working_set"] for run in nsis])
    if "big" in r:
        f["big_private"] = r["big"]["install"]["max_pagefile"]
        f["big_ws"] = r["big"]["install"]["peak_working_set"]
        f["big_work"] = r["big"]["install"]["next_to_complete_ms"]
    return f


def chart(r, f, png):
    """Install and build times, one bar each, with gnuplot."""
    data = png + ".dat"
    rows = [
        ("install: ours", f["ours_install"], 1),
        ("install: NSIS /S", f["nsis_install"], 2),
        ("native inflate+write\\n+ trivial process", f["limit"], 3),
        ("native plain copy", f["native_copy"], 3),
        ("build: nep-pack,\\n%d cores" % r["machine"]["cores"], f["build_all"], 1),
        ("build: nep-pack,\\n1 thread", f["build_one"], 1),
        ("build: makensis", f["build_nsis"], 2),
    ]
    with open(data, "w") as out:
        for i, (label, value, colour) in enumerate(rows):
            out.write("%d \"%s\" %.3f %d\n" % (i, label, value / 1000.0, colour))
    script = """
set terminal pngcairo size 900,480 font "sans,10"
set output "%s"
set title "nep against NSIS 3 (zlib) and the limits: %d MB payload, medians of %d runs"
set ylabel "seconds"
set style fill solid 0.8 border -1
set boxwidth 0.7
set grid ytics
set xtics rotate by -30 left nomirror
set yrange [0:*]
set key off
set palette defined (1 "#2b6cb0", 2 "#c05621", 3 "#718096")
unset colorbox
plot "%s" using 1:3:4:xtic(2) with boxes lc palette, \\
     "" using 1:3:(sprintf("%%.2f", $3)) with labels offset 0,0.7
""" % (png, r["size_mb"], r["runs"], data)
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    os.remove(data)


def write(r, doc, work):
    f = figures(r)
    m = r["machine"]
    png = os.path.join(os.path.dirname(doc), "benchmarks.png")
    chart(r, f, png)
    e = r["empty"]
    size_ratio = e["ours"] / e["nsis"]
    install_nsis = f["ours_install"] / f["nsis_install"]
    install_limit = f["ours_install"] / f["limit"]
    build_all = f["build_all"] / f["build_nsis"]
    build_one = f["build_one"] / f["build_nsis"]
    lines = []
    add = lines.append
    add("# Benchmarks")
    add("")
    add("Our installer against NSIS 3 (its zlib mode, the closest to our format) and")
    add("against the limits of the machine, on one deterministic payload, in one run")
    add("of `make bench`. No test asserts any of these figures; they are written by")
    add("`bench/bench.py` and change with the machine and its load.")
    add("")
    add("## Machine")
    add("")
    add("| | |")
    add("|---|---|")
    add("| processor | %s, **%d cores used** |" % (m["cpu"], m["cores"]))
    add("| memory | %.1f GB |" % m["memory_gb"])
    add("| system | %s, %s file system |" % (m["system"], m["filesystem"]))
    add("| Wine | %s (private prefix below the work folder, virtual display) |" % m["wine"])
    add("| NSIS | makensis %s |" % m["makensis"])
    add("| zlib | %s (packer: host; installer: mingw-w64 static) |" % m["zlib"])
    add("| compilers | %s; %s |" % (m["gcc"], m["mingw"]))
    add("| run | %s, sources at %s |" % (m["date"], m.get("commit", "unknown")))
    add("")
    add("## Commands")
    add("")
    add("```")
    add("make bench                       # everything below, then this page")
    add("make bench BENCH_ARGS='--runs 9' # more runs; --size MB, --big-size MB (0: skip)")
    add("```")
    add("")
    add("`make bench` installs what is missing (scripts/setup.sh: nsis, gnuplot), builds")
    add("nep-pack, the stub and the bench programs, and runs")
    add("`bench/bench.py build/native build/win32 build/bench` on a virtual display. It:")
    add("")
    add("1. writes the payload with `bench/gen_payload.py --size %d` (fixed seeds:" % r["size_mb"])
    add("   half text-like files of 10 KB to 2 MB, half incompressible files of 20 to 50 MB,")
    add("   in nested folders);")
    add("2. builds our installer (`nep-pack build`, all cores, then `-j 1`) and an NSIS")
    add("   installer (`SetCompressor zlib`, `File /r` of the same tree), %d times each;" % r["build_runs"])
    add("3. starts each installer %d times under one Wine prefix into a fresh folder, with" % r["runs"])
    add("   `nep_bench_driver` (bench/bench_driver_win.cpp, on the tests' driver): ours")
    add("   through its dialog (destination typed, \"Run after install\" cleared, \"Next\",")
    add("   until the item line reads \" Install complete!\"), NSIS with `/S /D=`; after each")
    add("   run `diff -r` checks that the installed tree equals the payload (ours adds only")
    add("   UnInstall.log);")
    add("4. measures natively (bench/limits.cpp) zlib `uncompress` of the same chunks from")
    add("   the mapped installer plus writing the files, and a plain copy of the tree; and")
    add("   under Wine the start and end of a program that does nothing;")
    add("5. installs a payload ten times larger once, for the memory figure.")
    add("")
    add("Times run from the process's creation to the end of its work (ours: the")
    add("completion view; NSIS: the end of the process) and are medians. Before every")
    add("run the destination is removed and the file system synced.")
    add("")
    add("## Figures")
    add("")
    add("| figure | ours | peer or limit | ratio | target | |")
    add("|---|---|---|---|---|---|")
    add("| installer with an empty package | %s | NSIS smallest zlib installer: %s | %.2f | ≤ 0.5 | %s |"
        % (kb(e["ours"]), kb(e["nsis"]), size_ratio, verdict(size_ratio, 0.5)))
    add("| install, %d MB | %s | NSIS silent: %s | %.2f | ≤ 0.6 | %s |"
        % (r["size_mb"], ms(f["ours_install"]), ms(f["nsis_install"]), install_nsis,
           verdict(install_nsis, 0.6)))
    add("| install, %d MB | %s | native inflate + write %s + trivial process %s = %s | %.2f | ≤ 1.3 | %s |"
        % (r["size_mb"], ms(f["ours_install"]), ms(f["native_inflate"]), ms(f["trivial"]),
           ms(f["limit"]), install_limit, verdict(install_limit, 1.3)))
    add("| build, %d cores | %s | makensis: %s | %.2f | ≤ 0.15 | %s |"
        % (m["cores"], ms(f["build_all"]), ms(f["build_nsis"]), build_all, verdict(build_all, 0.15)))
    add("| build, 1 thread | %s | makensis: %s | %.2f | ≤ 0.8 | %s |"
        % (ms(f["build_one"]), ms(f["build_nsis"]), build_one, verdict(build_one, 0.8)))
    add("| output of the two builds | %s | | | byte-identical | %s |"
        % ("byte-identical" if r["build"]["identical"] else "**different**",
           "met" if r["build"]["identical"] else "**missed**"))
    if "big" in r:
        grow = f["big_private"] - f["mem_private"]
        add("| peak private memory, %d MB against %d MB | %s against %s | | +%s | ≤ +4 MiB | %s |"
            % (r["big_size_mb"], r["size_mb"], mib(f["big_private"]), mib(f["mem_private"]),
               mib(grow), "met" if grow <= 4 * 1048576 else "**missed**"))
    add("")
    add("![install and build times](benchmarks.png)")
    add("")
    add("### Details")
    add("")
    add("| | median | runs |")
    add("|---|---|---|")

    def runs(values):
        return ", ".join("%.0f" % v for v in values)

    add("| ours: start to dialog | %s | %s |" % (ms(f["ours_dialog"]), runs([x["start_to_dialog_ms"] for x in r["install"]["ours"]])))
    add("| ours: \"Next\" to \" Install complete!\" | %s | %s |" % (ms(f["ours_work"]), runs([x["next_to_complete_ms"] for x in r["install"]["ours"]])))
    add("| ours: start to \" Install complete!\" | %s | %s |" % (ms(f["ours_install"]), runs([x["start_to_complete_ms"] for x in r["install"]["ours"]])))
    add("| ours: start to the end of the process (after \"Ok\") | %s | %s |" % (ms(f["ours_exit"]), runs([x["start_to_exit_ms"] for x in r["install"]["ours"]])))
    add("| NSIS: start to the end of the process | %s | %s |" % (ms(f["nsis_install"]), runs([x["start_to_exit_ms"] for x in r["install"]["nsis"]])))
    add("| trivial process under Wine | %s | %s |" % (ms(f["trivial"]), runs(r["trivial_ms"])))
    add("| native inflate + write | %s | %s |" % (ms(f["native_inflate"]), runs(r["native"]["inflate_write_ms"])))
    add("| native plain copy | %s | %s |" % (ms(f["native_copy"]), runs(r["native"]["copy_ms"])))
    add("| build: nep-pack, %d cores | %s | %s |" % (m["cores"], ms(f["build_all"]), runs(r["build"]["ours_all_ms"])))
    add("| build: nep-pack, 1 thread | %s | %s |" % (ms(f["build_one"]), runs(r["build"]["ours_one_ms"])))
    add("| build: makensis | %s | %s |" % (ms(f["build_nsis"]), runs(r["build"]["nsis_ms"])))
    add("")
    add("| memory (sampled every 5 ms while the installer runs) | ours %d MB | NSIS %d MB |%s"
        % (r["size_mb"], r["size_mb"], " ours %d MB |" % r["big_size_mb"] if "big" in r else ""))
    add("|---|---|---|%s" % ("---|" if "big" in r else ""))
    add("| private memory, highest sample (PagefileUsage) | %s | %s |%s"
        % (mib(f["mem_private"]), mib(f["nsis_private"]), " %s |" % mib(f["big_private"]) if "big" in r else ""))
    add("| peak working set (PeakWorkingSetSize) | %s | %s |%s"
        % (mib(f["mem_ws"]), mib(f["nsis_ws"]), " %s |" % mib(f["big_ws"]) if "big" in r else ""))
    add("")
    add("| sizes | ours | NSIS |")
    add("|---|---|---|")
    add("| installer, %d MB payload | %s | %s |" % (r["size_mb"], kb(r["installer_bytes"]["ours"]), kb(r["installer_bytes"]["nsis"])))
    add("| installer with an empty package | %s | %s |" % (kb(e["ours"]), kb(e["nsis"])))
    add("| bare stub (nep-stub.exe) | %s | |" % kb(e["stub"]))
    if "big" in r:
        add("| installer, %d MB payload | %s | |" % (r["big_size_mb"], kb(r["big"]["installer_bytes"])))
    add("")
    add("## How the figures are taken")
    add("")
    add("- **Memory.** The driver reads the installer's counters with")
    add("  GetProcessMemoryInfo every 5 ms until the completion view. Wine")
    add("  fills them from the process's /proc status: PagefileUsage is its anonymous")
    add("  resident memory at that moment (heap, stacks, private copies: what the")
    add("  installer itself holds, not the loader's file-backed mappings), and")
    add("  PeakWorkingSetSize the resident high-water mark, which also counts the pages")
    add("  of the installer's own image that the run has read, so it grows with the size")
    add("  of the package, as a file mapping does on Windows until the system trims it.")
    add("  The target is checked on the private figure.")
    add("- **Limits.** The native inflate reads the same chunk records and stored bytes")
    add("  as the installer, from the installer file mapped into memory, and writes each")
    add("  chunk as it is unpacked; it pays no Wine, no window and no progress bar. The")
    add("  trivial process is timed by the same driver as the installers.")
    add("- **Noise.** The machine may be shared; the runs are listed above so that a")
    add("  disturbed run shows.")
    add("")
    # The findings behind the figures, kept by hand beside the script.
    findings = os.path.join(os.path.dirname(os.path.abspath(__file__)), "findings.md")
    if os.path.exists(findings):
        with open(findings) as f:
            lines.append(f.read())
    with open(doc, "w") as out:
        out.write("\n".join(lines))
