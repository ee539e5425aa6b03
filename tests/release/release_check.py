#!/usr/bin/env python3
"""What a vendor gets from `make install` and `make deb`, checked without
the source tree's help.

release_check.py install NATIVE CROSS WORK SOURCE HELLO_EXE
release_check.py deb NATIVE CROSS WORK

install: both trees installed below a temporary DESTDIR, which is then
moved; the installed nep-pack finds its stub and uninstaller by itself,
builds the example byte for byte as the build tree's nep-pack does, and,
with its own companions taken away, finds none, although the build tree's
are still there: it never reaches into the build tree. Its binary names
neither the build tree nor the source tree. Its init, manual pages and bash
completion work from the installed tree.

deb: the package of scripts/make_deb.sh: its file list, its control
fields, its checksums, and the nep-pack it holds finding its stub.

Prints each finding and "N passed, N failed"."""
import os
import re
import shutil
import subprocess
import sys

findings = []
passed = 0

# Every file an install holds, below the prefix.
INSTALLED = [
    "bin/nep-pack",
    "share/bash-completion/completions/nep-pack",
    "share/doc/nep/README.md",
    "share/doc/nep/ci.md",
    "share/doc/nep/copyright",
    "share/doc/nep/licences.md",
    "share/doc/nep/manifest.md",
    "share/doc/nep/nep-pack.md",
    "share/doc/nep/signing.md",
    "share/doc/nep/uninstall.md",
    "share/man/man1/nep-pack.1",
    "share/man/man5/nep.toml.5",
    "share/nep/nep-stub.exe",
    "share/nep/nep-uninstall.exe",
    "share/nep/nep.schema.json",
]


def check(ok, message):
    global passed
    if ok:
        passed += 1
    else:
        findings.append(message)
    return ok


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def files_below(root):
    out = []
    for folder, _, names in os.walk(root):
        for name in names:
            out.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(out)


def project_version(native):
    with open(os.path.join(native, "CMakeCache.txt")) as f:
        return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", f.read(), re.M).group(1)


def stage_example(source, hello_exe, target):
    shutil.copytree(os.path.join(source, "examples/hello"), target, dirs_exist_ok=True)
    os.makedirs(os.path.join(target, "build"), exist_ok=True)
    shutil.copyfile(hello_exe, os.path.join(target, "build/hello.exe"))
    return os.path.join(target, "nep.toml")


def same_bytes(a, b):
    with open(a, "rb") as x, open(b, "rb") as y:
        return x.read() == y.read()


def completion(prefix, words):
    """COMPREPLY of the installed completion for the command line `words`
    (the last one being completed), with the installed nep-pack on PATH."""
    script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); '
              '_nep_pack; printf "%s\\n" "${COMPREPLY[@]}"')
    env = dict(os.environ, PATH=os.path.join(prefix, "bin") + os.pathsep + os.environ["PATH"])
    result = run(["bash", "-c", script, "bash",
                  os.path.join(prefix, "share/bash-completion/completions/nep-pack")] + words,
                 env=env)
    return result.stdout.split()


def check_install(native, cross, work, source, hello_exe):
    version = project_version(native)
    stage = os.path.join(work, "stage")
    for tree in (native, cross):
        result = run(["cmake", "--install", tree, "--prefix", "/usr"],
                     env=dict(os.environ, DESTDIR=stage))
        check(result.returncode == 0, "cmake --install %s: %s" % (tree, result.stderr))
    # Moved as a whole: nothing of the prefix or the stage is compiled in.
    moved = os.path.join(work, "moved")
    os.rename(stage, moved)
    prefix = os.path.join(moved, "usr")
    got = files_below(prefix)
    check(got == INSTALLED, "installed files: %s, want %s" % (got, INSTALLED))
    nep_pack = os.path.join(prefix, "bin/nep-pack")
    with open(nep_pack, "rb") as f:
        binary = f.read()
    for tree in (os.path.dirname(native), source):
        check(tree.encode() not in binary, "the installed nep-pack names %s" % tree)

    result = run([nep_pack, "--version"])
    want = ("nep-pack %s\nstub %s %s/share/nep/nep-stub.exe\nuninstaller %s/share/nep/nep-uninstall.exe\n"
            % (version, version, prefix, prefix))
    check(result.stdout == want, "--version says %r, want %r" % (result.stdout, want))

    # The example, by the installed nep-pack and by the build tree's, each
    # finding its companions by itself.
    manifest = stage_example(source, hello_exe, os.path.join(work, "hello"))
    installed_setup = os.path.join(work, "installed-setup.exe")
    tree_setup = os.path.join(work, "tree-setup.exe")
    tree_pack = os.path.join(native, "tools/pack/nep-pack")
    for program, out in ((nep_pack, installed_setup), (tree_pack, tree_setup)):
        result = run([program, "build", manifest, "-o", out, "-q"])
        check(result.returncode == 0, "%s build: %s" % (program, result.stderr))
    if os.path.exists(installed_setup) and os.path.exists(tree_setup):
        check(same_bytes(installed_setup, tree_setup),
              "the installed nep-pack's installer differs from the build tree's")
    result = run([nep_pack, "verify", installed_setup, "-q"])
    check(result.returncode == 0, "verify: %s" % result.stderr)

    # Its own companions taken away, it finds none: it never falls back on
    # the build tree, whose stub and uninstaller are still there.
    share = os.path.join(prefix, "share/nep")
    for name, what in (("nep-stub.exe", "installer stub"), ("nep-uninstall.exe", "uninstaller")):
        os.rename(os.path.join(share, name), os.path.join(work, name))
        result = run([nep_pack, "build", manifest, "-o", os.path.join(work, "never.exe"), "-q"])
        want = "nep-pack: no %s: found none at %s/%s; give --%s FILE; nothing was written\n" % (
            what, share, name, "stub" if name == "nep-stub.exe" else "uninstaller")
        check(result.returncode == 1 and result.stderr == want,
              "without its %s: exit %d, %r; want %r" % (name, result.returncode, result.stderr, want))
        check(not os.path.exists(os.path.join(work, "never.exe")), "wrote an installer without " + name)
        os.rename(os.path.join(work, name), os.path.join(share, name))

    # init from the installed tree: the schema line, and a manifest that
    # checks clean with the installed companions.
    sample = os.path.join(work, "Sample Tool")
    os.makedirs(os.path.join(sample, "docs"))
    for name in ("tool.exe", "docs/readme.txt"):
        with open(os.path.join(sample, name), "w") as f:
            f.write(name + "\n")
    result = run([nep_pack, "init", sample, "-q"])
    check(result.returncode == 0, "init: %s" % result.stderr)
    with open(os.path.join(sample, "nep.toml")) as f:
        first = f.readline()
    check(first == "#:schema %s/nep.schema.json\n" % share, "init's first line: %r" % first)
    result = run([nep_pack, "build", "--check", os.path.join(sample, "nep.toml")])
    check(result.returncode == 0 and result.stderr == "", "build --check of init's manifest: %s"
          % result.stderr)

    for page, title in (("man1/nep-pack.1", ".TH NEP-PACK 1"), ("man5/nep.toml.5", ".TH NEP.TOML 5")):
        with open(os.path.join(prefix, "share/man", page)) as f:
            text = f.read()
        check(title in text and ".SH NAME" in text, "%s lacks %s or its NAME" % (page, title))

    for words, want in (([nep_pack, "b"], ["build"]),
                        ([nep_pack, "build", "--st"], ["--stub"]),
                        ([nep_pack, "-q"], []),
                        ([nep_pack, "inspect", "--j"], ["--json"])):
        got = completion(prefix, words)
        check(got == want, "completion of %s: %s, want %s" % (words[1:], got, want))
    commands = completion(prefix, [nep_pack, ""])
    check({"init", "build", "inspect", "extract", "verify", "attach"} <= set(commands),
          "completion of the commands: %s" % commands)


def check_deb(native, cross, work):
    version = project_version(native)
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    result = run(["bash", os.path.join(os.path.dirname(__file__), "../../scripts/make_deb.sh"),
                  native, cross, work])
    if not check(result.returncode == 0, "make_deb.sh: %s" % result.stderr):
        return
    deb = result.stdout.strip()
    check(os.path.basename(deb) == "nep_%s_%s.deb" % (version, arch), "package name %s" % deb)

    listing = run(["dpkg-deb", "--contents", deb]).stdout.splitlines()
    files = sorted(line.split()[-1][len("./usr/"):] for line in listing if line.startswith("-"))
    want = sorted([f + ".gz" if f.startswith("share/man/") else f for f in INSTALLED] +
                  ["share/doc/nep/changelog.gz"])
    check(files == want, "the package holds %s, want %s" % (files, want))
    for line in listing:
        mode, owner = line.split()[:2]
        check(owner == "root/root", "%s is owned by %s" % (line.split()[-1], owner))
        if line.split()[-1] == "./usr/bin/nep-pack":
            check(mode == "-rwxr-xr-x", "nep-pack's mode %s" % mode)
        elif mode.startswith("-"):
            check(mode == "-rw-r--r--", "%s's mode %s" % (line.split()[-1], mode))

    fields = {}
    for line in run(["dpkg-deb", "--field", deb]).stdout.splitlines():
        if not line.startswith(" ") and ":" in line:
            key, value = line.split(":", 1)
            fields[key] = value.strip()
    for key, value in (("Package", "nep"), ("Version", version), ("Architecture", arch),
                       ("Section", "devel"), ("Priority", "optional")):
        check(fields.get(key) == value, "%s: %r, want %r" % (key, fields.get(key), value))
    depends = [d.split()[0] for d in fields.get("Depends", "").split(", ")]
    for library in ("libc6", "libimagequant0", "libstdc++6", "zlib1g"):
        check(library in depends, "Depends lacks %s: %s" % (library, fields.get("Depends")))
    check(re.fullmatch(r"[^<>]+ <[^@<>]+@[^@<>]+\.[^@<>]+>", fields.get("Maintainer", "")),
          "Maintainer %r" % fields.get("Maintainer"))
    check(fields.get("Installed-Size", "").isdigit(), "Installed-Size %r" % fields.get("Installed-Size"))
    check(bool(fields.get("Description")), "no Description")

    unpacked = os.path.join(work, "unpacked")
    run(["dpkg-deb", "--raw-extract", deb, unpacked])
    sums = run(["md5sum", "--check", "--quiet", os.path.join(unpacked, "DEBIAN/md5sums")],
               cwd=unpacked)
    check(sums.returncode == 0, "md5sums: %s%s" % (sums.stdout, sums.stderr))
    prefix = os.path.join(unpacked, "usr")
    result = run([os.path.join(prefix, "bin/nep-pack"), "--version"])
    check(("stub %s %s/share/nep/nep-stub.exe" % (version, prefix)) in result.stdout,
          "the packaged nep-pack says %r" % result.stdout)


def main():
    what = sys.argv[1]
    native, cross, work = (os.path.abspath(p) for p in sys.argv[2:5])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    if what == "install":
        check_install(native, cross, work, os.path.abspath(sys.argv[5]), os.path.abspath(sys.argv[6]))
    else:
        check_deb(native, cross, work)
    for f in findings:
        print("release_check: " + f)
    print("%d passed, %d failed" % (passed, len(findings)))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
