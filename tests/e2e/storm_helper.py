#!/usr/bin/env python3
"""Keystroke storms: a seeded stream of keys and lines for the programs'
redirected runs, and the check of how a run ended.

  storm_helper.py keys SEED COUNT > FILE
      COUNT pieces of input from the generator seeded with SEED: menu
      letters, Y and N, number lines of every form the number reading knows
      (and some it refuses), texts for the boxed fields and the name search,
      SPLIT, Esc, Backspace, Tab, cursor and function key sequences, bare
      Enter in CR, LF and CR LF form, long lines and raw bytes 0 to 255. The
      same seed gives the same bytes on every host.

  storm_helper.py ending STATUS TRANSCRIPT
      The run ended cleanly: exit status 0, or 2 with a standard fatal
      report ("<text> in line N of module M at address XXXX:XXXX") as the
      last line of the transcript. Prints the report's text.
"""
import random
import re
import sys

STANDARD_TEXTS = [
    "Syntax error", "Illegal function call", "Overflow", "Out of memory",
    "Subscript out of range", "Duplicate definition", "Division by zero", "Type mismatch",
    "Out of string space", "String formula too complex", "Device timeout", "Device fault",
    "Out of paper", "Variable required", "Internal error", "Bad file name or number",
    "File not found", "Bad file mode", "File already open", "Device I/O error",
    "File already exists", "Bad record length", "Disk full", "Input past end of file",
    "Bad record number", "Bad file name", "Too many files", "Device unavailable",
    "Communication-buffer overflow", "Permission denied", "Disk not ready",
    "Disk-media error", "Advanced feature unavailable", "Rename across disks",
    "Path/File access error", "Path not found", "Unprintable error",
]
REPORT = re.compile(r"^(.+) in line \d+ of module (BLVMENU |BLVCHANG|BLVANALY) "
                    r"at address [0-9A-F]{4}:[0-9A-F]{4}$")

# Numbers beyond a single's range end the weekly run with "Overflow" when
# typed as a price, so they are rare: the storm is to go on for long.
HUGE_NUMBERS = ["1E+39", "3.4E38", "3.5E38", "-3.4028235E38", "1D+308"]
ODD_NUMBERS = [
    "-1D-40", "1e-45", "1E-50", "&HFFFF",
    "&H7FFF", "&O777", "&H", "-32768", "-32769", "32767", "32768", "99999", "0", "-0",
    "-1", "  12 ", "1 2", "12a", "3,4", "\"5,6\"", "", ".", "-", "+", "E5", "1E", "1E+",
    "0.000000001", "123456789012", "12.345678", "2:1", "1.5.5", "\t7", "-.5", "+.25",
]
CONTROL_KEYS = [b"\x1b", b"\x08", b"\x7f", b"\t", b"\x00", b"\x03", b"\x1a", b"\x04"]
SEQUENCES = [b"\x1b[A", b"\x1b[B", b"\x1b[C", b"\x1b[D", b"\x1bOP", b"\x1b[15~",
             b"\x1b[1;5A", b"\x1b[200~", b"\x1b[M !!", b"\x1b"]
ENTERS = [b"\r", b"\n", b"\r\n"]
PRINTABLE = bytes(range(32, 127))


def text(rng, low, high):
    return bytes(rng.choice(PRINTABLE) for _ in range(rng.randint(low, high)))


def pieces(rng):
    """(weight, maker) pairs; a maker returns the bytes of one piece."""
    enter = lambda: rng.choice(ENTERS)
    price = lambda: ("%.2f" % rng.uniform(-5, 500)).encode()
    return [
        (10, lambda: rng.choice(b"aAcCvVeE").to_bytes(1, "little")),
        (1, lambda: rng.choice(b"xX").to_bytes(1, "little")),
        (15, lambda: rng.choice(b"yYnN").to_bytes(1, "little")),
        (20, lambda: price() + enter()),
        (5, lambda: str(rng.randint(-3, 15)).encode() + enter()),
        (10, lambda: rng.choice(ODD_NUMBERS).encode() + enter()),
        (0.2, lambda: rng.choice(HUGE_NUMBERS).encode() + enter()),
        (3, lambda: b"?" + enter()),
        (3, lambda: text(rng, 0, 25) + enter()),
        (2, lambda: rng.choice([b"SPLIT", b"split", b"Split", b"SPLITS"]) + enter()),
        (10, lambda: text(rng, 1, 45) + enter()),
        (6, lambda: rng.choice(CONTROL_KEYS)),
        (2, lambda: rng.choice(SEQUENCES)),
        (5, enter),
        (5, lambda: rng.getrandbits(8).to_bytes(1, "little")),
        (1, lambda: text(rng, 200, 2000) + enter()),
    ]


def keys(seed, count):
    rng = random.Random(seed)
    table = pieces(rng)
    weights = [w for w, _ in table]
    makers = [m for _, m in table]
    out = bytearray()
    for _ in range(count):
        out += rng.choices(makers, weights)[0]()
    return bytes(out)


def ending(status, transcript):
    if status == 0:
        print("exit")
        return
    if status != 2:
        sys.exit("storm_helper: exit status %d (0, or 2 with a fatal report, expected)" % status)
    with open(transcript, "rb") as f:
        lines = f.read().decode("utf-8", "replace").rstrip("\n").split("\n")
    match = REPORT.match(lines[-1]) if lines else None
    if not match or match.group(1) not in STANDARD_TEXTS:
        sys.exit("storm_helper: exit status 2 without a standard fatal report at the end; "
                 "last line: %r" % (lines[-1] if lines else ""))
    print(match.group(1))


def main(argv):
    if len(argv) == 4 and argv[1] == "keys":
        sys.stdout.buffer.write(keys(int(argv[2]), int(argv[3])))
    elif len(argv) == 4 and argv[1] == "ending":
        ending(int(argv[2]), argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
