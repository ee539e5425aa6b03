#!/usr/bin/env python3
"""Fault injection over C++ sources: one small slip at a time, rebuilt and
tested, and the slips that no test notices listed as survivors.

    scripts/mutants.py [options] PATH...

PATH is a source file or a folder (its .cpp and .h files). The slips:

  compare   a comparison flipped (== and !=, < and <=, > and >=)
  bool      true and false exchanged, && and ||, a leading ! dropped
  const     an integer constant changed by one
  drop      a call statement left out
  swap      two neighbouring arguments of a call exchanged
  return    a function of bool returning the other value
  sibling   a name replaced by its sibling (GetSystemTime and GetLocalTime,
            packedSize and unpackedSize, ...; SIBLINGS below)

The real sources are never touched: every worker owns a copy of the
checkout with its own build trees (BUILD_ROOT/wN/src, BUILD_ROOT/wN/native
and BUILD_ROOT/wN/win32, each with its own Wine prefix), brought up to date
from the checkout at the start. A worker writes a slip into its copy,
rebuilds the trees (make rebuilds only what changed), runs the tests of the
file's area (ctest label: the folder below src/, e.g. "install" for
src/install/...), and writes the original back in a finally clause. The
native tree runs first, then the same tests under the sanitizers, and the
Wine tree only for a slip that neither noticed. A file of an area whose label has no tests in a tree is not
tested there.

Results go to BUILD_ROOT/results.tsv as they come (a rerun with --resume
skips the slips already judged) and the survivors to BUILD_ROOT/survivors.txt
as file:line, kind and the change.
"""

import argparse
import collections
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)

# Names whose sibling is a plausible slip: each pair is tried both ways.
SIBLINGS = [
    ("GetSystemTime", "GetLocalTime"),
    ("packedSize", "unpackedSize"),
    ("wDay", "wMonth"),
    ("wHour", "wMinute"),
    ("wMinute", "wSecond"),
    ("_S_IWRITE", "_S_IREAD"),
    ("S_IWRITE", "S_IREAD"),
    ("_O_RDWR", "_O_WRONLY"),
    ("O_RDWR", "O_WRONLY"),
    ("CSIDL_APPDATA", "CSIDL_LOCAL_APPDATA"),
    ("CSIDL_PROGRAMS", "CSIDL_COMMON_PROGRAMS"),
    ("CSIDL_DESKTOPDIRECTORY", "CSIDL_COMMON_DESKTOPDIRECTORY"),
    ("HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"),
    ("IDC_ARROW", "IDC_WAIT"),
    ("WHITE_BRUSH", "BLACK_BRUSH"),
    ("PostMessageA", "SendMessageA"),
    ("WM_CLOSE", "WM_DESTROY"),
    ("SW_SHOWNORMAL", "SW_SHOW"),
    ("MB_OK", "MB_OKCANCEL"),
    ("lstrcmpiA", "lstrcmpA"),
    ("CharUpperA", "CharLowerA"),
    ("strcpy", "strcat"),
    ("lstrcpyA", "lstrcatA"),
    ("BST_CHECKED", "BST_UNCHECKED"),
    ("IDOK", "IDCANCEL"),
    ("BIF_STATUSTEXT", "BIF_EDITBOX"),
    ("EndDialog", "DestroyWindow"),
    ("REG_SZ", "REG_EXPAND_SZ"),
    ("WS_POPUP", "WS_OVERLAPPED"),
    ("MOVEFILE_DELAY_UNTIL_REBOOT", "MOVEFILE_REPLACE_EXISTING"),
    ("FILE_ATTRIBUTE_NORMAL", "FILE_ATTRIBUTE_READONLY"),
]

# Calls whose slip is an argument left to the system's default: the
# matched text and its replacement.
PATTERNS = [
    # The program looked up on the search path instead of the one named.
    (r"\bCreateProcessA\(\s*\w+\s*,", "CreateProcessA(nullptr,"),
]

KEYWORDS = {
    "if", "while", "for", "switch", "return", "sizeof", "else", "case", "do",
    "new", "delete", "catch", "alignof", "decltype", "static_assert", "defined",
    "throw", "goto", "break", "continue", "operator", "template", "typedef",
    "using", "namespace", "struct", "class", "enum", "union",
}

KINDS = ("compare", "bool", "const", "drop", "swap", "return", "sibling")


# --- reading C++ ----------------------------------------------------------

def mask(text):
    """The text with comments, string and character literals and
    preprocessor lines blanked (same length, line breaks kept), so that the
    slips land in code only."""
    out = list(text)
    i, n = 0, len(text)
    line_start = True

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if line_start and c in " \t":
            i += 1
            continue
        if line_start and c == "#":
            j = i
            while j < n and not (text[j] == "\n" and text[j - 1] != "\\"):
                j += 1
            blank(i, j)
            i = j
            continue
        line_start = c == "\n"
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j)
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            blank(i + 1, min(j, n))
            i = j + 1
        else:
            i += 1
    return "".join(out)


def closing(masked, open_at):
    """Index of the bracket that closes the one at open_at, or -1."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    stack = []
    for k in range(open_at, len(masked)):
        c = masked[k]
        if c in pairs:
            stack.append(pairs[c])
        elif c in ")]}":
            if not stack or stack.pop() != c:
                return -1
            if not stack:
                return k
    return -1


def split_args(masked, start, end):
    """Spans of the arguments between start and end (exclusive) at depth 0."""
    spans, depth, a = [], 0, start
    for k in range(start, end):
        c = masked[k]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            spans.append((a, k))
            a = k + 1
    spans.append((a, end))
    out = []
    for a, b in spans:
        while a < b and masked[a].isspace():
            a += 1
        while b > a and masked[b - 1].isspace():
            b -= 1
        out.append((a, b))
    return out


def previous_word(masked, at):
    k = at - 1
    while k >= 0 and masked[k] in " \t\n*&":
        k -= 1
    end = k + 1
    while k >= 0 and (masked[k].isalnum() or masked[k] == "_" or masked[k] == ":"):
        k -= 1
    return masked[k + 1:end], masked[k] if k >= 0 else ""


class Mutant:
    __slots__ = ("path", "start", "end", "new", "kind", "line", "what")

    def __init__(self, path, text, start, end, new, kind):
        self.path, self.start, self.end, self.new, self.kind = path, start, end, new, kind
        self.line = text.count("\n", 0, start) + 1
        old = " ".join(text[start:end].split())
        shown = " ".join(new.split())
        if len(old) > 60:
            old = old[:57] + "..."
        if len(shown) > 60:
            shown = shown[:57] + "..."
        self.what = "%s -> %s" % (old, shown or "(nothing)")

    def key(self):
        return "%s:%d:%d:%s:%s" % (self.path, self.start, self.line, self.kind, self.what)

    def apply(self, text):
        # Line breaks of the replaced text are kept, so lines stay in place.
        return text[:self.start] + self.new + "\n" * text.count("\n", self.start, self.end) \
            + text[self.end:]


def find_mutants(path, text):
    m = mask(text)
    found = []

    def add(start, end, new, kind):
        found.append(Mutant(path, text, start, end, new, kind))

    # Comparisons. Not ->, <<, >>, nor the brackets of a template.
    flips = {"==": "!=", "!=": "==", "<": "<=", "<=": "<", ">": ">=", ">=": ">"}
    for x in re.finditer(r"(?<![<>=!\-+*/%&|^])(==|!=|<=|>=|<|>)(?![<>=])", m):
        op = x.group(1)
        if op in ("<", ">"):
            before = m[max(0, x.start() - 40):x.start()]
            if re.search(r"(_cast|template|std::\w+|\w+_t)\s*$", before) and op == "<":
                continue
            if op == ">" and re.search(r"<[\w\s\*:,]*$", before):
                continue
        add(x.start(), x.end(), flips[op], "compare")

    # Booleans.
    for x in re.finditer(r"\b(true|false|TRUE|FALSE)\b", m):
        w = x.group(1)
        other = {"true": "false", "false": "true", "TRUE": "FALSE", "FALSE": "TRUE"}[w]
        kind = "return" if re.search(r"\breturn\s*$", m[:x.start()][-20:]) else "bool"
        add(x.start(), x.end(), other, kind)
    for x in re.finditer(r"&&|\|\|", m):
        add(x.start(), x.end(), "||" if x.group() == "&&" else "&&", "bool")
    for x in re.finditer(r"(?<![!=<>])!(?!=)", m):
        add(x.start(), x.end(), "", "bool")

    # Integer constants, but not the sizes of declared arrays.
    for x in re.finditer(r"(?<![\w.])(0[xX][0-9a-fA-F]+|\d+)([uUlL]*)(?![\w.])", m):
        lit, suffix = x.group(1), x.group(2)
        line_begin = m.rfind("\n", 0, x.start()) + 1
        line = m[line_begin:m.find("\n", x.start())]
        col = x.start() - line_begin
        if re.search(r"\w\s*\[\s*$", line[:col]) and re.match(r"\s*\]", line[x.end() - line_begin:]) \
                and re.match(r"\s*(static\s+|const\s+|unsigned\s+)*[\w:]+[\s\*&]+\w+\s*\[", line):
            continue
        value = int(lit, 0)
        new = value + 1 if value != 1 else 0
        text_new = (hex(new) if lit.lower().startswith("0x") else str(new)) + suffix
        add(x.start(), x.end(), text_new, "const")

    # Call statements, and the arguments of calls.
    for x in re.finditer(r"(?<![\w:.>])((?:::)?[A-Za-z_]\w*(?:\s*(?:::|\.|->)\s*[A-Za-z_]\w*)*)\s*\(", m):
        name = x.group(1)
        last = re.split(r"::|\.|->", name)[-1].strip()
        if last in KEYWORDS or name in KEYWORDS:
            continue
        open_at = x.end() - 1
        close_at = closing(m, open_at)
        if close_at < 0:
            continue
        word, _ = previous_word(m, x.start())
        declaration = bool(word) and word not in KEYWORDS and word not in ("else",)
        # A call statement: starts a statement and ends at its ';'.
        k = x.start() - 1
        while k >= 0 and m[k] in " \t\n":
            k -= 1
        prefix_void = m[max(0, k - 5):k + 1] == "(void)"
        stmt_start = x.start()
        if prefix_void:
            stmt_start = k - 5
            k -= 6
            while k >= 0 and m[k] in " \t\n":
                k -= 1
        after = close_at + 1
        while after < len(m) and m[after] in " \t\n":
            after += 1
        if (k < 0 or m[k] in ";{}") and after < len(m) and m[after] == ";" and not declaration:
            add(stmt_start, after + 1, ";", "drop")
        # Neighbouring arguments exchanged.
        if declaration or word in ("return",) and False:
            continue
        args = split_args(m, open_at + 1, close_at)
        if len(args) < 2:
            continue
        for i in range(len(args) - 1):
            (a1, b1), (a2, b2) = args[i], args[i + 1]
            first, second = text[a1:b1], text[a2:b2]
            if not first or not second or first == second:
                continue
            add(a1, b2, second + text[b1:a2] + first, "swap")

    # A function of bool returning the other value.
    for x in re.finditer(r"\bbool\s+(?:\w+::)*\w+\s*\(", m):
        close_at = closing(m, x.end() - 1)
        if close_at < 0:
            continue
        y = re.match(r"\s*(const\s*)?\{", m[close_at + 1:])
        if not y:
            continue
        body_open = close_at + 1 + y.end() - 1
        body_close = closing(m, body_open)
        for r in re.finditer(r"\breturn\b([^;]*);", m[body_open:body_close]):
            expr = r.group(1).strip()
            if not expr or expr in ("true", "false"):
                continue
            a = body_open + r.start(1)
            b = body_open + r.end(1)
            add(a, b, " !(" + text[a:b].strip() + ")", "return")

    # Siblings.
    for one, two in SIBLINGS:
        for old, new in ((one, two), (two, one)):
            for x in re.finditer(r"\b%s\b" % re.escape(old), m):
                add(x.start(), x.end(), new, "sibling")

    for pattern, new in PATTERNS:
        for x in re.finditer(pattern, m):
            add(x.start(), x.end(), new, "sibling")

    found.sort(key=lambda mu: (mu.start, mu.kind, mu.new))
    return found


# --- the worker copies ----------------------------------------------------

SKIP_TOP = {"build", ".git"}


def same_bytes(a, b):
    try:
        with open(a, "rb") as fa, open(b, "rb") as fb:
            return fa.read() == fb.read()
    except FileNotFoundError:
        return False


def sync_copy(src, dst):
    """Makes dst a copy of the checkout src (without build/ and .git):
    files whose bytes differ are copied anew, so that they are newer than
    anything built from the copy before (a copy keeping the checkout's
    older time would leave objects of an earlier slip in place); vanished
    files are removed."""
    for root, dirs, files in os.walk(src):
        rel = os.path.relpath(root, src)
        if rel == ".":
            dirs[:] = [d for d in dirs if d not in SKIP_TOP]
        else:
            dirs[:] = [d for d in dirs if d != "build"]
        os.makedirs(os.path.join(dst, rel), exist_ok=True)
        for f in files:
            a, b = os.path.join(root, f), os.path.join(dst, rel, f)
            if not same_bytes(a, b):
                shutil.copyfile(a, b)
                shutil.copymode(a, b)
    for root, dirs, files in os.walk(dst, topdown=True):
        rel = os.path.relpath(root, dst)
        if rel == ".":
            dirs[:] = [d for d in dirs if d not in SKIP_TOP]
        for d in list(dirs):
            if not os.path.isdir(os.path.join(src, rel, d)):
                shutil.rmtree(os.path.join(root, d))
                dirs.remove(d)
        for f in files:
            if not os.path.exists(os.path.join(src, rel, f)):
                os.remove(os.path.join(root, f))


STOP = threading.Event()
RUNNING = set()
RUNNING_LOCK = threading.Lock()


def run(cmd, cwd=None, timeout=None, log=None, env=None):
    """Runs cmd in its own process group; returns the exit status, or None
    when it ran past timeout (the whole group is then killed), and at once
    once the run is being stopped."""
    if STOP.is_set():
        return None
    with open(log or os.devnull, "ab") as out:
        p = subprocess.Popen(cmd, cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, start_new_session=True, env=env)
        with RUNNING_LOCK:
            RUNNING.add(p)
        try:
            return p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        finally:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
            with RUNNING_LOCK:
                RUNNING.discard(p)


def kill_running():
    with RUNNING_LOCK:
        for p in list(RUNNING):
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


TREES = [
    # name, extra cmake arguments, environment of its tests
    ("native", ["-DCMAKE_BUILD_TYPE=Release"], {}),
    # The same tests under AddressSanitizer (with LeakSanitizer) and
    # UndefinedBehaviorSanitizer: an overrun or a leak that leaves every
    # result right is noticed here.
    ("asan", ["-DCMAKE_BUILD_TYPE=Debug", "-DNEP_SANITIZE=ON"],
     {"ASAN_OPTIONS": "allocator_may_return_null=1:detect_leaks=1",
      "UBSAN_OPTIONS": "print_stacktrace=1"}),
    ("win32", ["-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake"], {}),
]


# Seconds above which a test counts as slow (Worker.slow_tests).
SLOW_TEST = 30.0


class Worker:
    def __init__(self, root, index, build_jobs, test_jobs):
        self.test_jobs = test_jobs
        self.dir = os.path.join(root, "w%d" % index)
        self.src = os.path.join(self.dir, "src")
        self.log = os.path.join(self.dir, "log.txt")
        self.build_jobs = build_jobs
        self.sources = {}     # tree -> set of files it compiles (relative)
        self.labels = {}      # tree -> set of labels with tests
        self.base_time = {}   # (tree, label) -> seconds of a clean run

    def tree(self, name):
        return os.path.join(self.dir, name)

    def wine_root(self):
        return os.path.join(self.tree("win32"), "wine")

    def prepare(self, trees):
        os.makedirs(self.dir, exist_ok=True)
        open(self.log, "w").close()
        sync_copy(REPO, self.src)
        for name, args, _ in TREES:
            if name not in trees:
                continue
            b = self.tree(name)
            if not os.path.exists(os.path.join(b, "CMakeCache.txt")):
                if run(["cmake", "-S", self.src, "-B", b, "-G", "Unix Makefiles",
                        "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"] + args, log=self.log) != 0:
                    raise SystemExit("configuring %s failed (see %s)" % (b, self.log))
            if not self.build(name, 2):
                raise SystemExit("building %s failed (see %s)" % (b, self.log))
            with open(os.path.join(b, "compile_commands.json")) as f:
                self.sources[name] = {os.path.relpath(os.path.realpath(e["file"]),
                                                      os.path.realpath(self.src))
                                      for e in json.load(f)}
            self.labels[name] = self.list_labels(name)
        if "win32" in trees:
            run(["sh", os.path.join(self.src, "cmake/wine-run.sh"), self.wine_root(), "--start"],
                log=self.log, timeout=300)

    def stop(self):
        if os.path.exists(os.path.join(self.wine_root(), "prefix.ready")):
            run(["sh", os.path.join(self.src, "cmake/wine-run.sh"), self.wine_root(), "--stop"],
                log=self.log, timeout=60)

    def build(self, name, jobs=None):
        return run(["cmake", "--build", self.tree(name), "-j", str(jobs or self.build_jobs)],
                   log=self.log, timeout=1800) == 0

    def list_labels(self, name):
        out = subprocess.run(["ctest", "--print-labels"], cwd=self.tree(name),
                             capture_output=True, text=True).stdout
        return {line.strip() for line in out.splitlines()[1:] if line.startswith("  ")}

    def ctest(self, name, label, timeout=None, select=()):
        start = time.time()
        env = dict(os.environ)
        env.update(dict((t[0], t[2]) for t in TREES)[name])
        status = run(["ctest", "-L", "^%s$" % re.escape(label), "--stop-on-failure",
                      "--output-on-failure", "--timeout", "120",
                      "-j", str(self.test_jobs)] + list(select),
                     cwd=self.tree(name), timeout=timeout, log=self.log, env=env)
        return status, time.time() - start

    def slow_tests(self, name):
        """Tests of the tree whose runs took longer than SLOW_TEST seconds
        (ctest's record of earlier runs), as a regular expression or None.
        They run last, and only for a slip the others did not notice: ctest
        stops starting tests at the first failure but waits for those that
        run, and it starts the longest first."""
        names = []
        try:
            with open(os.path.join(self.tree(name), "Testing", "Temporary",
                                   "CTestCostData.txt")) as f:
                for line in f:
                    if line.startswith("---"):
                        break
                    parts = line.rsplit(None, 2)
                    if len(parts) == 3 and float(parts[2]) > SLOW_TEST:
                        names.append(parts[0])
        except (OSError, ValueError):
            return None
        if not names:
            return None
        return "^(%s)$" % "|".join(re.escape(n) for n in names)

    def trees_for(self, path, area):
        """Trees that build path and hold tests of its area, in order."""
        out = []
        for name, _, _ in TREES:
            if name not in self.sources or area not in self.labels.get(name, ()):
                continue
            if path.endswith(".h") or path in self.sources[name]:
                out.append(name)
        return out

    def judge(self, mutant, area):
        """'killed', 'survived', 'unbuilt' (did not compile) or 'hang'."""
        target = os.path.join(self.src, mutant.path)
        with open(target, encoding="latin-1") as f:
            original = f.read()
        trees = self.trees_for(mutant.path, area)
        if not trees:
            return "untested"
        try:
            with open(target, "w", encoding="latin-1") as f:
                f.write(mutant.apply(original))
            with open(self.log, "a") as f:
                f.write("\n=== %s:%d %s %s\n" % (mutant.path, mutant.line, mutant.kind, mutant.what))
            built_upto = -1
            order = [t[0] for t in TREES]
            for name in trees:
                # Earlier trees first: the Wine tree packs with the native
                # tree's packer, which must be built from the same sources.
                for earlier in order[built_upto + 1:order.index(name) + 1]:
                    if earlier in self.sources and not self.build(earlier):
                        return "unbuilt"
                built_upto = order.index(name)
                limit = 3 * self.base_time[(name, area)] + 60
                slow = self.slow_tests(name)
                stages = [("-E", slow), ("-R", slow)] if slow else [()]
                for select in stages:
                    status, _ = self.ctest(name, area, timeout=limit, select=select)
                    if status is None:
                        return "hang"
                    if status != 0:
                        return "killed"
            return "survived"
        finally:
            with open(target, "w", encoding="latin-1") as f:
                f.write(original)


def area_of(path):
    """The folder below src/ that holds path: its tests' ctest label."""
    parts = path.split(os.sep)
    if "src" in parts:
        i = parts.index("src")
        if i + 2 < len(parts):
            return parts[i + 1]
    return None


def collect(paths, exclude):
    files = []
    for p in paths:
        p = os.path.relpath(os.path.abspath(p), REPO)
        if os.path.isdir(os.path.join(REPO, p)):
            for root, _, names in os.walk(os.path.join(REPO, p)):
                for n in sorted(names):
                    if n.endswith((".cpp", ".h")):
                        files.append(os.path.relpath(os.path.join(root, n), REPO))
        else:
            files.append(p)
    out = []
    for f in sorted(set(files)):
        if exclude and re.search(exclude, f):
            continue
        out.append(f)
    return out


EQUIVALENTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mutants_equivalent.tsv")


def read_equivalents(path=EQUIVALENTS):
    """The slips judged equivalent, from mutants_equivalent.tsv beside this
    script: a row a line, its file, a piece of the source line, the slip as
    `kind: change` (as --list shows it) and the reason, separated by tabs.
    A row holds for every line of the file holding the piece."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            cells = line.split("\t")
            if len(cells) != 4 or ": " not in cells[2]:
                sys.exit("%s:%d: want four fields separated by tabs: file, piece, "
                         "kind: change, why" % (path, number))
            where, piece, slip, _ = cells
            kind, _, what = slip.partition(": ")
            rows.append((where, " ".join(piece.split()), kind, " ".join(what.split())))
    return rows


def is_equivalent(mu, lines, rows):
    text = " ".join(lines[mu.line - 1].split())
    return any(mu.path == where and mu.kind == kind and mu.what == what and piece in text
               for where, piece, kind, what in rows)


def sample(mutants, count, after=0):
    """At most count slips of one file, the same ones on every run: the
    siblings first (the slips most like those found by hand), then the
    rest in the order of a hash of what they change. A larger count
    gives a superset, so a run with --resume can widen an earlier one;
    after leaves out the first slips of that order (those a pass with
    --sample after took), so a pass can be widened without its results."""
    if count is None and not after:
        return mutants
    def order(mu):
        return (mu.kind != "sibling",
                hashlib.sha1(mu.key().split(":", 2)[2].encode()).hexdigest())
    picked = sorted(mutants, key=order)[after:count]
    picked.sort(key=lambda mu: mu.start)
    return picked


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("paths", nargs="+", help="source files or folders")
    ap.add_argument("-j", "--jobs", type=int, default=4,
                    help="workers, each with its own copy and build trees (default 4)")
    ap.add_argument("--test-jobs", type=int, default=1,
                    help="tests run at once by each worker (default 1)")
    ap.add_argument("--build-jobs", type=int, default=None,
                    help="compile jobs of each worker's rebuild (default: the cores shared "
                         "among the workers, at least 1)")
    ap.add_argument("--build-root", default=os.path.join(REPO, "build", "mutants"))
    ap.add_argument("--exclude", default=None, help="regular expression of paths to leave out")
    ap.add_argument("--kinds", default=",".join(KINDS), help="kinds of slip, comma-separated")
    ap.add_argument("--sample", type=int, default=None,
                    help="at most this many slips per file (siblings always), chosen deterministically")
    ap.add_argument("--sample-after", type=int, default=0, metavar="N",
                    help="leave out the slips that --sample N picks (a pass widened past an "
                         "earlier one whose results are gone)")
    ap.add_argument("--match", default=None,
                    help="only slips whose 'file:line kind change' text matches this regular expression")
    ap.add_argument("--trees", default="native,asan,win32",
                    help="build trees, run in this order (default native,asan,win32)")
    ap.add_argument("--resume", action="store_true", help="skip slips judged by an earlier run")
    ap.add_argument("--survivors", action="store_true",
                    help="judge again only the slips that survived an earlier run (after new tests)")
    ap.add_argument("--skip-clean", action="store_true",
                    help="no clean runs first (when the tests are known to pass); a run with a slip "
                         "then counts as a hang after 15 minutes")
    ap.add_argument("--list", action="store_true", help="only list the slips")
    a = ap.parse_args()
    a.build_root = os.path.abspath(a.build_root)

    kinds = set(a.kinds.split(","))
    equivalents = read_equivalents()
    todo, skipped = [], []
    for path in collect(a.paths, a.exclude):
        area = area_of(path)
        if area is None:
            print("skipped (not below src/<area>/): %s" % path, file=sys.stderr)
            continue
        with open(os.path.join(REPO, path), encoding="latin-1") as f:
            text = f.read()
        ms = [mu for mu in find_mutants(path, text) if mu.kind in kinds]
        if a.match:
            ms = [mu for mu in ms
                  if re.search(a.match, "%s:%d %s %s" % (mu.path, mu.line, mu.kind, mu.what))]
        lines = text.split("\n")
        for mu in sample(ms, a.sample, a.sample_after):
            (skipped if is_equivalent(mu, lines, equivalents) else todo).append((mu, area))
    if a.list:
        for mu, area in todo:
            print("%s:%d\t%s\t%s\t[%s]" % (mu.path, mu.line, mu.kind, mu.what, area))
        for mu, area in skipped:
            print("%s:%d\t%s\t%s\t[%s, equivalent]" % (mu.path, mu.line, mu.kind, mu.what, area))
        print("%d slips, and %d judged equivalent in %s" % (len(todo), len(skipped),
                                                             os.path.basename(EQUIVALENTS)),
              file=sys.stderr)
        return 0
    if skipped:
        print("%d slips judged equivalent in %s are not run"
              % (len(skipped), os.path.basename(EQUIVALENTS)))

    # Ctrl-C, and a plain kill, end the run through the clause below, also
    # when the shell that started it ignores SIGINT for background jobs.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    os.makedirs(a.build_root, exist_ok=True)
    results_path = os.path.join(a.build_root, "results.tsv")
    done, rows = set(), []
    if (a.resume or a.survivors) and os.path.exists(results_path):
        with open(results_path) as f:
            rows = [line for line in f if line.strip()]
        done = {line.split("\t")[0] for line in rows}
    if a.survivors:
        survived = {line.split("\t")[0] for line in rows if line.split("\t")[1] == "survived"}
        todo = [(mu, area) for mu, area in todo if mu.key() in survived]
        # The old verdicts of those judged again give way to the new ones.
        again = {mu.key() for mu, _ in todo}
        with open(results_path, "w") as f:
            f.writelines(line for line in rows if line.split("\t")[0] not in again)
    elif a.resume:
        todo = [(mu, area) for mu, area in todo if mu.key() not in done]
    else:
        open(results_path, "w").close()
    print("%d slips to judge with %d workers" % (len(todo), a.jobs), flush=True)

    trees = set(a.trees.split(","))
    def on_all(fn, items):
        """fn on every item, each in a thread of its own; the main thread
        waits in short steps, so that Ctrl-C reaches it at once. The first
        exception of a thread is raised again here."""
        failures = []

        def call(item):
            try:
                fn(item)
            except BaseException as e:  # SystemExit of a failed build too
                failures.append(e)

        threads = [threading.Thread(target=call, args=(item,), daemon=True) for item in items]
        for t in threads:
            t.start()
        for t in threads:
            while t.is_alive():
                t.join(0.5)
        if failures:
            raise failures[0]

    build_jobs = a.build_jobs or max(1, (os.cpu_count() or 1) // a.jobs)
    workers = [Worker(a.build_root, i, build_jobs, a.test_jobs) for i in range(a.jobs)]
    try:
        on_all(lambda w: w.prepare(trees), workers)
        # Clean runs first: every label must pass before slips mean anything,
        # and their times bound the runs with slips.
        areas = sorted({area for _, area in todo})
        pairs = [(name, area) for name in workers[0].sources for area in areas
                 if area in workers[0].labels[name]]
        clean = {}

        def clean_run(k):
            w = workers[k % len(workers)]
            for name, area in pairs[k::len(workers)]:
                status, seconds = w.ctest(name, area)
                clean[(name, area)] = (status, seconds, w.log)

        if a.skip_clean:
            pairs = []
            for w in workers:
                w.base_time = collections.defaultdict(lambda: 300.0)
        on_all(clean_run, range(min(len(workers), len(pairs))))
        for (name, area), (status, seconds, log) in sorted(clean.items()):
            if status != 0:
                raise SystemExit("tests of %s fail in %s without a slip (see %s)" % (area, name, log))
            for w in workers:
                w.base_time[(name, area)] = seconds
            print("clean run: %s label %s, %.0f s" % (name, area, seconds), flush=True)

        queue = list(todo)
        lock = threading.Lock()
        counts = {}

        def work(w):
            while not STOP.is_set():
                with lock:
                    if not queue:
                        return
                    mu, area = queue.pop(0)
                verdict = w.judge(mu, area)
                with lock:
                    if STOP.is_set():
                        return
                    counts[verdict] = counts.get(verdict, 0) + 1
                    with open(results_path, "a") as f:
                        f.write("%s\t%s\t%s:%d\t%s\t%s\n"
                                % (mu.key(), verdict, mu.path, mu.line, mu.kind, mu.what))
                    left = len(queue)
                    if verdict == "survived":
                        print("SURVIVED %s:%d %s: %s" % (mu.path, mu.line, mu.kind, mu.what),
                              flush=True)
                    if left % 10 == 0:
                        print("... %d left; %s" % (left, counts), flush=True)

        on_all(work, workers)
    except KeyboardInterrupt:
        # The workers write their originals back in their finally clauses
        # once their running build or test is killed.
        STOP.set()
        kill_running()
        for t in threading.enumerate():
            if t is not threading.current_thread() and t.daemon:
                t.join(30)
        # Whatever a worker was doing, its copy matches the checkout again.
        for w in workers:
            if os.path.isdir(w.src):
                sync_copy(REPO, w.src)
        print("interrupted; the checkout was never touched and the copies are restored",
              file=sys.stderr)
        return 130
    finally:
        for w in workers:
            w.stop()
        write_survivors(results_path, os.path.join(a.build_root, "survivors.txt"))
    return 0


def write_survivors(results_path, out_path):
    rows = []
    if os.path.exists(results_path):
        with open(results_path) as f:
            rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    tally = {}
    with open(out_path, "w") as out:
        for row in rows:
            tally[row[1]] = tally.get(row[1], 0) + 1
            if row[1] == "survived":
                out.write("%s\t%s\t%s\n" % (row[2], row[3], row[4]))
    print("verdicts: %s; survivors in %s" % (tally, out_path))


if __name__ == "__main__":
    sys.exit(main())
