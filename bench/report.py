#!/usr/bin/env python3
"""docs/benchmarks.md and its chart from the results of bench.py.

usage: report.py WORK_DIR [DOC]

Reads WORK_DIR/results-all.json (every core) and, when present,
WORK_DIR/results-2cores.json (the same run pinned to two cores with
taskset). Every ratio is the median of the ratios of single rounds, in
which the figure and its peer or limit were taken one right after the
other; the absolute times are medians too.
"""
import json
import os
import statistics
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def med(values):
    return statistics.median(values)


def ms(value):
    return "%.0f ms" % value


def mib(value):
    return "%.1f MiB" % (value / 1048576.0)


def kb(value):
    return "%s bytes" % format(value, ",")


def verdict(ratio, limit):
    return "met" if ratio <= limit else "**missed**"


# The targets: figure, how a round gives it, the limit of its ratio.
TARGETS = [
    ("start to the dialog", "a program that only shows a dialog", 1.1),
    ("\"Next\" to \" Install complete!\"", "native libdeflate inflate + write of the same chunks", 1.3),
    ("start to \" Install complete!\"", "NSIS silent install", 0.5),
    ("build, all cores", "makensis", 0.04),
    ("build, all cores", "a plain `cp -r` of the payload", 3.0),
    ("build, one thread", "makensis", 0.3),
]


def figures(r):
    """Per-round ratios and medians of one run."""
    f = {}
    rounds = r["rounds"]
    ours = [x["ours"] for x in rounds]
    nsis = [x["nsis"] for x in rounds]
    f["dialog"] = med([o["start_to_dialog_ms"] for o in ours])
    f["work"] = med([o["next_to_complete_ms"] for o in ours])
    f["install"] = med([o["start_to_complete_ms"] for o in ours])
    f["exit"] = med([o["start_to_exit_ms"] for o in ours])
    f["nsis"] = med([n["start_to_exit_ms"] for n in nsis])
    f["trivial"] = med([t for x in rounds for t in x["trivial_ms"]])
    f["dialog_only"] = med([t for x in rounds for t in x["dialog_ms"]])
    f["native"] = med([x["native_inflate_ms"] for x in rounds])
    f["copy"] = med([x["native_copy_ms"] for x in rounds])
    f["r_dialog"] = med([x["ours"]["start_to_dialog_ms"] / med(x["trivial_ms"]) for x in rounds])
    f["r_dialog_only"] = med([x["ours"]["start_to_dialog_ms"] / med(x["dialog_ms"]) for x in rounds])
    f["r_work"] = med([x["ours"]["next_to_complete_ms"] / x["native_inflate_ms"] for x in rounds])
    f["r_install"] = med([x["ours"]["start_to_complete_ms"] / x["nsis"]["start_to_exit_ms"]
                          for x in rounds])
    b = r["build"]
    f["build_all"] = med(b["ours_all_ms"])
    f["build_one"] = med(b["ours_one_ms"])
    f["build_nsis"] = med(b["nsis_ms"])
    f["r_build_all"] = med([a / n for a, n in zip(b["ours_all_ms"], b["nsis_ms"])])
    f["r_build_one"] = med([a / n for a, n in zip(b["ours_one_ms"], b["nsis_ms"])])
    f["build_cp"] = med(b["cp_ms"])
    f["r_build_cp"] = med([a / c for a, c in zip(b["ours_all_ms"], b["cp_ms"])])
    f["mem_private"] = med([o["max_pagefile"] for o in ours])
    f["mem_ws"] = med([o["peak_working_set"] for o in ours])
    f["nsis_private"] = med([n["max_pagefile"] for n in nsis])
    if "big" in r:
        f["big_private"] = r["big"]["install"]["max_pagefile"]
        f["big_ws"] = r["big"]["install"]["peak_working_set"]
    return f


# The uninstaller's target: start to its last message with "Yes" answered
# at once, against NSIS's uninstaller (silent, in place), per round.
UNINSTALL_LIMIT = 1.5


def uninstall_figures(r):
    """Medians and the per-round ratio of the uninstall rounds; None for a
    run without them."""
    rounds = [x for x in r["rounds"] if "uninstall_ours" in x]
    if not rounds:
        return None
    ours = [x["uninstall_ours"] for x in rounds]
    return {
        "message": med([o["start_to_message_ms"] for o in ours]),
        "gone": med([o["yes_to_gone_ms"] for o in ours]),
        "question": med([o["start_to_question_ms"] for o in ours]),
        "nsis": med([x["uninstall_nsis"]["start_to_exit_ms"] for x in rounds]),
        "ratio": med([x["uninstall_ours"]["start_to_message_ms"] /
                      x["uninstall_nsis"]["start_to_exit_ms"] for x in rounds]),
        "rounds": rounds,
    }


def target_rows(f):
    """(figure, ours, against, ratio) for the targets, in TARGETS order."""
    return [
        (ms(f["dialog"]), ms(f["dialog_only"]), f["r_dialog_only"]),
        (ms(f["work"]), ms(f["native"]), f["r_work"]),
        (ms(f["install"]), ms(f["nsis"]), f["r_install"]),
        (ms(f["build_all"]), ms(f["build_nsis"]), f["r_build_all"]),
        (ms(f["build_all"]), ms(f["build_cp"]), f["r_build_cp"]),
        (ms(f["build_one"]), ms(f["build_nsis"]), f["r_build_one"]),
    ]


def chart(runs, png):
    """The ratios against their targets, one bar per run, with gnuplot."""
    data = png + ".dat"
    labels = ["empty installer\\n/ NSIS", "start to dialog\\n/ dialog only",
              "Next to complete\\n/ native", "start to complete\\n/ NSIS /S",
              "build, all cores\\n/ makensis", "build, all cores\\n/ cp -r",
              "build, 1 thread\\n/ makensis"]
    limits = [0.5] + [t[2] for t in TARGETS]
    with open(data, "w") as out:
        for i, label in enumerate(labels):
            values = []
            for r, f in runs:
                if i == 0:
                    values.append(r["empty"]["ours"] / r["empty"]["nsis"])
                else:
                    values.append(target_rows(f)[i - 1][2])
            while len(values) < 2:
                values.append(float("nan"))
            out.write("%d \"%s\" %.3f %.3f %.3f\n" % (i, label, values[0], values[1], limits[i]))
    names = ["%d cores" % r["machine"]["cpus_used"] for r, _ in runs]
    while len(names) < 2:
        names.append("")
    script = """
set terminal pngcairo size 960,500 font "sans,10"
set output "%s"
set title "nep: ratios to NSIS 3 (zlib) and to the limits, %d MB payload (lower is better; circle: target)"
set ylabel "ratio (log scale)"
set logscale y
set yrange [0.01:20]
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set boxwidth 0.9
set grid ytics
set xtics rotate by -25 left nomirror
set key top left
plot "%s" using 3:xtic(2) title "%s" lc rgb "#2b6cb0", \\
     "" using 4 title "%s" lc rgb "#c05621", \\
     "" using ($1):5 with points pt 6 ps 2 lc rgb "#000000" title "target"
""" % (png, runs[0][0]["size_mb"], data, names[0], names[1])
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    os.remove(data)


def load_text(r):
    return "load average %.1f before, %.1f after" % (r["load_before"][0], r["load_after"][0])


def write(runs, doc):
    main_r, main_f = runs[0]
    m = main_r["machine"]
    png = os.path.join(os.path.dirname(doc), "benchmarks.png")
    chart(runs, png)
    e = main_r["empty"]
    lines = []
    add = lines.append
    add("# Benchmarks")
    add("")
    add("Our installer against NSIS 3 (its zlib mode, the closest to our format) and")
    add("against the limits of the machine, on one deterministic payload, in one run")
    add("of `make bench`: once on every core, once pinned to two cores with `taskset`.")
    add("No test asserts any of these figures; they are written by `bench/bench.py`")
    add("and `bench/report.py` and change with the machine and its load.")
    add("")
    add("## Machine")
    add("")
    add("| | |")
    add("|---|---|")
    add("| processor | %s, %d cores |" % (m["cpu"], m["cores"]))
    add("| memory | %.1f GB |" % m["memory_gb"])
    add("| system | %s, %s file system |" % (m["system"], m["filesystem"]))
    add("| Wine | %s (private prefix below the work folder, virtual display) |" % m["wine"])
    add("| NSIS | makensis %s |" % m["makensis"])
    add("| inflate | installer and native limit: libdeflate 1.14's decompressor from its sources (third_party/libdeflate); packer: the system's libdeflate; zlib %s for nep-pack's streamed chunks and in NSIS |" % m["zlib"])
    add("| compilers | %s; %s |" % (m["gcc"], m["mingw"]))
    for r, _ in runs:
        add("| run on %d cores | %s, sources at %s; %s |"
            % (r["machine"]["cpus_used"], r["machine"]["date"], r["machine"].get("commit", "unknown"),
               load_text(r)))
    add("")
    add("The machine is shared: five other engineers build and test on it at the same")
    add("time (the load averages above). The absolute times move with that load; each")
    add("ratio is taken within one round, ours and its peer or limit one right after")
    add("the other, and is what counts.")
    add("")
    add("## Commands")
    add("")
    add("```")
    add("make bench                       # both runs, then this page")
    add("make bench BENCH_ARGS='--runs 9' # more rounds; --size MB, --big-size MB (0: skip)")
    add("```")
    add("")
    add("`make bench` installs what is missing (scripts/setup.sh: nsis, gnuplot), builds")
    add("nep-pack, the stub and the bench programs, and runs")
    add("`bench/bench.py build/native build/win32 build/bench` on a virtual display, on")
    add("every core and then under `taskset -c 0,1`, and `bench/report.py`. Each run:")
    add("")
    add("1. writes the payload with `bench/gen_payload.py --size %d` (fixed seeds:" % main_r["size_mb"])
    add("   half text-like files of 10 KB to 2 MB, half incompressible files of 20 to 50 MB,")
    add("   in nested folders);")
    add("2. builds, %d times in turn, our installer (`nep-pack build` on every core the run" % main_r["build_runs"])
    add("   has, then `-j 1`), a plain `cp -r` of the payload on the same disk right after")
    add("   the build on every core (each started after a `sync`), and an NSIS installer")
    add("   (`SetCompressor zlib`, `File /r` of the same tree), and checks that every build")
    add("   of ours gave the same bytes;")
    add("3. runs %d rounds, each of: our installer under Wine into a fresh folder with" % main_r["runs"])
    add("   `nep_bench_driver` (bench/bench_driver_win.cpp, on the tests' driver), through")
    add("   its dialog (destination typed, \"Run after install\" cleared, \"Next\", until the")
    add("   item line reads \" Install complete!\"); the NSIS installer with `/S /D=`; natively")
    add("   (bench/limits.cpp) libdeflate's decompressor (the reader's own call) of the same chunks from the mapped")
    add("   installer plus writing the files, and a plain copy of the tree; under Wine three")
    add("   starts of a program that does nothing (bench/trivial_win.c) and three of one that")
    add("   only shows a dialog (bench/dialog_win.c). After each install `diff -r` checks")
    add("   the installed tree against the payload (ours adds only UnInstall.log);")
    add("4. on every core only: installs a payload ten times larger once, for memory.")
    if all(uninstall_figures(r) for r, _ in runs):
        add("")
        add("Each round also installs the payload with an installer of ours that carries")
        add("`nep-uninstall` and one of NSIS's with `WriteUninstaller` (its uninstaller")
        add("`RMDir /r $INSTDIR`), each into a fresh folder, and times the uninstallers:")
        add("ours through `nep_bench_driver uninstall`, which answers \"Yes\" the moment")
        add("the question shows and waits for the install folder to be gone and for the")
        add("last message; NSIS's with `/S _?=` (silent, run in place, leaving only its own")
        add("file).")
    add("")
    add("## Targets")
    add("")
    header = "| figure | against | target |"
    rule = "|---|---|---|"
    for r, _ in runs:
        header += " %d cores: ours | against | ratio | |" % r["machine"]["cpus_used"]
        rule += "---|---|---|---|"
    add(header)
    add(rule)
    row = "| installer with an empty package | NSIS's smallest zlib installer | ≤ 0.5 |"
    for r, _ in runs:
        ratio = r["empty"]["ours"] / r["empty"]["nsis"]
        row += " %s | %s | %.2f | %s |" % (kb(r["empty"]["ours"]), kb(r["empty"]["nsis"]), ratio,
                                          verdict(ratio, 0.5))
    add(row)
    for i, (name, against, limit) in enumerate(TARGETS):
        row = "| %s | %s | ≤ %s |" % (name, against, ("%.2f" % limit).rstrip("0").rstrip("."))
        for _, f in runs:
            ours, other, ratio = target_rows(f)[i]
            row += " %s | %s | %.2f | %s |" % (ours, other, ratio, verdict(ratio, limit))
        add(row)
    row = "| nep-pack's output | every build, any thread count | the same bytes |"
    for r, _ in runs:
        same = r["build"]["identical"]
        row += " %s | | | %s |" % ("identical" if same else "**different**", "met" if same else "**missed**")
    add(row)
    if "big" in main_r:
        grow = main_f["big_private"] - main_f["mem_private"]
        row = "| peak private memory, %d MB against %d MB | | flat (≤ +4 MiB) |" % (
            main_r["big_size_mb"], main_r["size_mb"])
        row += " %s against %s | | %+.1f MiB | %s |" % (
            mib(main_f["big_private"]), mib(main_f["mem_private"]), grow / 1048576.0,
            "met" if grow <= 4 * 1048576 else "**missed**")
        add(row)
    if all(uninstall_figures(r) for r, _ in runs):
        row = ("| uninstaller, start to its last message, \"Yes\" at once | NSIS's uninstaller, "
               "silent, in place (`/S _?=`) | ≤ %s |" % ("%.2f" % UNINSTALL_LIMIT).rstrip("0").rstrip("."))
        for r, _ in runs:
            u = uninstall_figures(r)
            row += " %s | %s | %.2f | %s |" % (ms(u["message"]), ms(u["nsis"]), u["ratio"],
                                              verdict(u["ratio"], UNINSTALL_LIMIT))
        add(row)
    add("")
    add("![ratios against their targets](benchmarks.png)")
    add("")
    add("### Details")
    add("")
    add("| | %s |" % " | ".join("%d cores: median (rounds)" % r["machine"]["cpus_used"] for r, _ in runs))
    add("|---|%s" % ("---|" * len(runs)))

    def runs_of(values):
        return ", ".join("%.0f" % v for v in values)

    def detail(label, key, pick):
        cells = []
        for r, f in runs:
            values = pick(r)
            cells.append("%s (%s)" % (ms(med(values)), runs_of(values)))
        add("| %s | %s |" % (label, " | ".join(cells)))

    detail("ours: start to dialog", None, lambda r: [x["ours"]["start_to_dialog_ms"] for x in r["rounds"]])
    detail("ours: \"Next\" to \" Install complete!\"", None,
           lambda r: [x["ours"]["next_to_complete_ms"] for x in r["rounds"]])
    detail("ours: start to \" Install complete!\"", None,
           lambda r: [x["ours"]["start_to_complete_ms"] for x in r["rounds"]])
    detail("ours: start to the end of the process (after \"Ok\"; Wine takes about 2 s to end "
           "any program that showed a window, the dialog program too)", None,
           lambda r: [x["ours"]["start_to_exit_ms"] for x in r["rounds"]])
    detail("NSIS: start to the end of the process", None,
           lambda r: [x["nsis"]["start_to_exit_ms"] for x in r["rounds"]])
    detail("a program that does nothing, under Wine", None,
           lambda r: [t for x in r["rounds"] for t in x["trivial_ms"]])
    detail("a program that only shows a dialog: start to the dialog", None,
           lambda r: [t for x in r["rounds"] for t in x["dialog_ms"]])
    detail("native inflate + write", None, lambda r: [x["native_inflate_ms"] for x in r["rounds"]])
    detail("native plain copy", None, lambda r: [x["native_copy_ms"] for x in r["rounds"]])
    detail("build: nep-pack, all cores of the run", None, lambda r: r["build"]["ours_all_ms"])
    detail("build: nep-pack, 1 thread", None, lambda r: r["build"]["ours_one_ms"])
    detail("build: makensis", None, lambda r: r["build"]["nsis_ms"])
    detail("plain `cp -r` of the payload, same disk", None, lambda r: r["build"]["cp_ms"])
    if all("check_100k_ms" in r for r, _ in runs):
        detail("`nep-pack build --check` of 100,000 small files", None, lambda r: r["check_100k_ms"])
    if all(uninstall_figures(r) for r, _ in runs):
        def uninstall(key):
            return lambda r: [x["uninstall_ours"][key] for x in uninstall_figures(r)["rounds"]]
        detail("nep-uninstall: start to its question", None, uninstall("start_to_question_ms"))
        detail("nep-uninstall: \"Yes\" to the install folder gone", None, uninstall("yes_to_gone_ms"))
        detail("nep-uninstall: \"Yes\" to its last message", None, uninstall("yes_to_message_ms"))
        detail("nep-uninstall: start to its last message, \"Yes\" at once", None,
               uninstall("start_to_message_ms"))
        detail("NSIS's uninstaller (`/S _?=`): start to the end of the process", None,
               lambda r: [x["uninstall_nsis"]["start_to_exit_ms"]
                          for x in uninstall_figures(r)["rounds"]])
    add("")
    add("| ratio, median of the rounds | %s |" % " | ".join("%d cores" % r["machine"]["cpus_used"] for r, _ in runs))
    add("|---|%s" % ("---|" * len(runs)))
    add("| start to dialog / a program that does nothing | %s |"
        % " | ".join("%.2f" % f["r_dialog"] for _, f in runs))
    add("")
    add("| memory (sampled every 5 ms while the installer runs), every core | ours %d MB | NSIS %d MB |%s"
        % (main_r["size_mb"], main_r["size_mb"], " ours %d MB |" % main_r["big_size_mb"] if "big" in main_r else ""))
    add("|---|---|---|%s" % ("---|" if "big" in main_r else ""))
    add("| private memory, highest sample (PagefileUsage) | %s | %s |%s"
        % (mib(main_f["mem_private"]), mib(main_f["nsis_private"]),
           " %s |" % mib(main_f["big_private"]) if "big" in main_r else ""))
    add("")
    add("| sizes | ours | NSIS |")
    add("|---|---|---|")
    add("| installer, %d MB payload | %s | %s |" % (main_r["size_mb"], kb(main_r["installer_bytes"]["ours"]),
                                                  kb(main_r["installer_bytes"]["nsis"])))
    add("| installer with an empty package | %s | %s |" % (kb(e["ours"]), kb(e["nsis"])))
    add("| bare stub (nep-stub.exe) | %s | |" % kb(e["stub"]))
    if "big" in main_r:
        add("| installer, %d MB payload | %s | |" % (main_r["big_size_mb"], kb(main_r["big"]["installer_bytes"])))
    add("")
    add("## How the figures are taken")
    add("")
    add("- **Memory.** The driver reads the installer's counters with")
    add("  GetProcessMemoryInfo every 5 ms until the completion view. Wine")
    add("  fills them from the process's /proc status: PagefileUsage is its anonymous")
    add("  resident memory at that moment (heap, stacks, private copies: what the")
    add("  installer itself holds, not the loader's file-backed mappings).")
    add("- **Limits.** The native inflate reads the same chunk records and stored bytes")
    add("  as the installer, from the installer file mapped into memory, and writes each")
    add("  chunk as it is unpacked; it pays no Wine, no window and no progress bar. The")
    add("  trivial and the dialog programs are timed by the same driver as the installers.")
    add("- **Rounds.** Every round runs ours, then its peers and limits; a disturbed")
    add("  round shows in the lists above and moves a median of ratios little.")
    add("")
    findings = os.path.join(REPO, "bench", "findings.md")
    if os.path.exists(findings):
        with open(findings) as f:
            lines.append(f.read())
    with open(doc, "w") as out:
        out.write("\n".join(lines))


def main():
    work = sys.argv[1]
    doc = sys.argv[2] if len(sys.argv) > 2 else os.path.join(REPO, "docs", "benchmarks.md")
    runs = []
    for label in ("all", "2cores"):
        path = os.path.join(work, "results-%s.json" % label)
        if os.path.exists(path):
            with open(path) as f:
                r = json.load(f)
            runs.append((r, figures(r)))
    if not runs:
        raise SystemExit("report: no results in %s" % work)
    write(runs, doc)
    print("report: wrote %s" % doc, file=sys.stderr)


if __name__ == "__main__":
    main()
