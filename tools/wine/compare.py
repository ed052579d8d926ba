#!/usr/bin/env python3
"""Compares TIniFile with Wine's private-profile functions on a corpus of
settings files. Run by hand, not in CI; needs Debian's wine64 and
gcc-mingw-w64-x86-64 (tools/install-deps.sh does not install them).

    tools/wine/compare.py BUILD_DIR [FILE...]

Reads every probe key of every file with both (build/tools/ini-probe and a
tiny Windows program run under Wine), then writes a table of values with
each and reads both results back with both. Prints each difference; the
exit status is 1 when there is any. Where Wine and documented Windows
behaviour differ (Wine keeps a header without "]" apart, for one), Windows
wins, and such a difference is expected.
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))

PROBES = [(b"SOFTWARE", b"T\xedtulo"), (b"HARDWARE", b"Porta"), (b"HARDWARE", b"Velocidade"), (b"A", b"k"),
          (b"a", b"K"), (b"PORTAS", b"COM1")]
for channel in range(1, 6):
    for key in (b"T\xedtulo", b"Precis\xe3o", b"Rela\xe7\xe3o", b"Unidade", b"Registrar"):
        PROBES.append((b"CANAL %d" % channel, key))

VALUES = [b"Canal 1", b"", b"\"Temp\"", b"'Temp'", b"\"x", b"x\"", b"\"x'", b"\"\"", b"''", b"\"", b"\"\"Temp\"\"",
          b"\"a\"b\"", b" \"Temp\" ", b"a \"b\" c", b"Placa de aquisi\xe7\xe3o Varnix-S", b"\x80 5", b"0,5",
          b"x" * 3000, b"\"" + b"y" * 2047 + b"\""]

# Written by hand, as another program or an editor would leave the file.
EXTRA = {
    "quotes.ini": b"[A]\r\nk=\"Canal 1\"\r\n[CANAL 1]\r\nPrecis\xe3o='2'\r\nT\xedtulo=\"x'\r\nUnidade=\"\"\r\n"
                  b"Rela\xe7\xe3o=\"\"0,5\"\"\r\n[CANAL 2]\r\nT\xedtulo=  \" a \"  \r\nUnidade=\"x\r\n",
    "blanks.ini": b"\t[ A ]\t\r\n \x0bk\x0b=\x0b v \x0b\r\n[CANAL 1]\r\n\tT\xedtulo\t=\t t \t\r\n",
    "long.ini": b"[A]\r\nk=\"" + b"z" * 2046 + b"\"\r\n[CANAL 1]\r\nT\xedtulo=" + b"w" * 5000 + b"\r\n",
    "cases.ini": b"[software]\r\nT\xcdTULO=x\r\n[canal 1]\r\nUNIDADE=mA\r\n",
}


def hexed(data):
    return data.hex() if data else "."


def run(command, requests, env=None):
    result = subprocess.run(command, input="".join(r + "\n" for r in requests), capture_output=True, text=True,
                            env=env, check=True)
    return result.stdout.splitlines()


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    probe = os.path.join(build, "tools", "ini-probe")
    corpus = sys.argv[2:] or sorted(
        os.path.join(SOURCE, "tests", "fuzz", "corpus", "ini", name)
        for name in os.listdir(os.path.join(SOURCE, "tests", "fuzz", "corpus", "ini")))

    work = tempfile.mkdtemp(prefix="wine-ini-")
    try:
        exe = os.path.join(work, "wineini.exe")
        subprocess.run(["x86_64-w64-mingw32-gcc", "-O2", "-o", exe, os.path.join(HERE, "wineini.c")], check=True)
        env = dict(os.environ, WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all")
        wine = [shutil.which("wine64") or shutil.which("wine") or "/usr/lib/wine/wine64", exe]

        def windows(path):
            return b"Z:" + path.encode().replace(b"/", b"\\")

        files = []
        for path in corpus:
            with open(path, "rb") as f:
                files.append((os.path.basename(path), f.read()))
        files += sorted(EXTRA.items())

        differences = 0
        reads = []
        for index, (name, data) in enumerate(files):
            copy = os.path.join(work, "read-%d.ini" % index)
            with open(copy, "wb") as f:
                f.write(data)
            for section, key in PROBES:
                reads.append((name, copy, section, key))
        ours = run([probe], ["r %s %s %s" % (hexed(c.encode()), hexed(s), hexed(k)) for _, c, s, k in reads])
        theirs = run(wine, ["r %s %s %s" % (hexed(windows(c)), hexed(s), hexed(k)) for _, c, s, k in reads], env)
        for (name, _, section, key), a, b in zip(reads, ours, theirs):
            if a != b:
                differences += 1
                print("read  %-22s [%r] %r: TIniFile %s, Wine %s" % (name, section, key, a, b))

        # Each value written by each side into a file of its own, then every
        # such file read by both; one run of each program per step, since
        # Wine takes seconds to start.
        written = []
        for index, value in enumerate(VALUES):
            for who in ("TIniFile", "Wine"):
                path = os.path.join(work, "write-%d-%s.ini" % (index, who))
                with open(path, "wb") as f:
                    f.write(b"[A]\r\nk=old\r\n")
                written.append((value, who, path))
        run([probe], ["w %s %s %s %s" % (hexed(p.encode()), hexed(b"A"), hexed(b"k"), hexed(v))
                      for v, who, p in written if who == "TIniFile"])
        run(wine, ["w %s %s %s %s" % (hexed(windows(p)), hexed(b"A"), hexed(b"k"), hexed(v))
                   for v, who, p in written if who == "Wine"], env)
        ours = run([probe], ["r %s %s %s" % (hexed(p.encode()), hexed(b"A"), hexed(b"k")) for _, _, p in written])
        theirs = run(wine, ["r %s %s %s" % (hexed(windows(p)), hexed(b"A"), hexed(b"k")) for _, _, p in written], env)
        for (value, who, _), a, b in zip(written, ours, theirs):
            if a != b:
                differences += 1
                print("write %-40r by %-8s read back by TIniFile %s (%d bytes), by Wine %s (%d bytes)"
                      % (value[:40], who, a[:40], len(a) // 2, b[:40], len(b) // 2))
            elif who == "TIniFile" and a != hexed(value[:2047]) and value.strip(b" ") == value:
                differences += 1
                print("write %-40r by TIniFile reads back as %s" % (value[:40], a[:80]))
        print("%d files, %d reads, %d writes, %d differences" % (len(files), len(reads), len(VALUES), differences))
        return 1 if differences else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
