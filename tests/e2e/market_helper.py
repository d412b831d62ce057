#!/usr/bin/env python3
"""MARKET.DAT files for the end-to-end tests: damaged files to feed the
programs, and the checks of what a run left in the file.

Records are encoded and decoded by market_record.py. Every check compares
bytes, so a NaN keeps its exact bits.

Commands (each exits 1 with the reason on stderr when a check fails):
  damaged KIND PATH [SAMPLE]   write a damaged file; KIND is one of
        random        eleven records of seeded random bytes
        nan           the sample with every number field a NaN (quiet and
                      signalling, either sign, payloads)
        inf           the sample with every number field +infinity
        minus-inf     the same with -infinity
        mixed         every number field from a cycle of NaN, infinities,
                      the largest single, the smallest subnormal and -0
        partial-half  the sample and half a record (116 bytes) of a copy
        partial-more  the sample and 117 bytes of a copy
        partial-byte  the sample and one byte
        empty         no bytes
        huge          32,768 records (the sample, then zero bytes; sparse)
        control       the sample with names and lines of business holding
                      control bytes and terminal escape sequences
        control-clean the same file with those bytes replaced by letters
  longer SAMPLE PATH COUNT     write COUNT records: SAMPLE's, then copies of
                               its stocks (from record 4 on) in turn
  count PATH                   the record count of the file (rounded half to
                               even), or "overflow" beyond 32,767
  record NAME LOB EARNINGS PURCHASE PRICE... > FILE
                               the 232 bytes of a record (prices after the
                               fourth argument; missing slots are 0)
  editor BEFORE AFTER OP...    AFTER must be BEFORE with the editor's writes
                               applied in order; OP is
        rewrite:N             record N written back as read (a file shorter
                              than the record reads as zero bytes)
        add:FILE              the record in FILE appended at the record count
                              + 1 of the file as it stands then
  analysis BEFORE AFTER ADV DEC DOW SP PRICE
                               AFTER must be BEFORE with records 1 to k rolled
                               one week by the analysis (for some k) and the
                               rest untouched: record 1 by the advance/decline
                               line, 2 and 3 by DOW and SP, every stock by
                               PRICE; names, lines of business, purchase
                               prices and earnings bit for bit as before
  prefix ORIGINAL WRITTEN ACTUAL K
                               ACTUAL must hold records 1..K of WRITTEN and
                               the rest of ORIGINAL, with ORIGINAL's length
                               (or WRITTEN's when K covers all of it)
  whole ORIGINAL WRITTEN ACTUAL
                               ACTUAL's length is a multiple of 232 and each
                               record is wholly ORIGINAL's or wholly WRITTEN's
  readable FILE                FILE is UTF-8 text with no control character
                               but the line feed
"""
import math
import os
import random
import sys

from market_record import (LOB_OFFSET, LOB_WIDTH, NAME_WIDTH, NUMBER_OFFSETS, PRICES_OFFSET,
                           RECORD, SLOTS, bits_bytes, encode, price_offset, record_at, records, single,
                           single_bytes, value, word)

HIGHEST_COUNT = 32767


def fail(message):
    print("market_helper: " + message, file=sys.stderr)
    sys.exit(1)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def round_half_even(x):
    return int(round(x))  # Python rounds halves to even


def record_count(length):
    return round_half_even(length / RECORD)


def put_record(data, n, record):
    start = (n - 1) * RECORD
    if len(data) < start:
        data = data + bytes(start - len(data))
    return data[:start] + record + data[start + RECORD:]


# ---- Damaged files ---------------------------------------------------------

NAN_WORDS = [0x7FC00000, 0xFFC00000, 0x7F800001, 0xFF800001, 0x7FBFFFFF, 0x7FC0DEAD]
MIXED_WORDS = NAN_WORDS + [0x7F800000, 0xFF800000, 0x7F7FFFFF, 0xFF7FFFFF, 0x00000001,
                           0x80000001, 0x80000000, 0x00800000]

# Names and lines of business whose bytes would act on a terminal: erase the
# screen, bell, carriage return, line feed, backspace, a title change (OSC),
# colours (SGR), a full reset (RIS), the 8-bit CSI, DEL and NUL.
CONTROL_TEXTS = [
    (b"\x1b[2J\x07\rEvil\x1b]0;T\x07", b"\x1b[31mRed\x1b[0m\x08\x08\n\r\x1bc\x00\x7f\x9b2J"),
    (b"\x07\x07Bell\x1b[H\x1b[1;1H", b"\x1b]2;owned\x1b\\\x1b[?1049h\x1b[?25l\x0e\x0f"),
    (b"Tab\tLF\nVT\x0bFF\x0c", b"\x1bP+q\x1b\\\x1b[6n\x1b[c\x1b[5m\x07"),
]


def with_texts(data, texts):
    out = bytearray(data)
    for i, (name, lob) in enumerate(texts):
        start = i * RECORD + 3 * RECORD  # the stocks from record 4 on
        out[start:start + NAME_WIDTH] = name.ljust(NAME_WIDTH, b" ")[:NAME_WIDTH]
        out[start + LOB_OFFSET:start + LOB_OFFSET + LOB_WIDTH] = lob.ljust(LOB_WIDTH, b" ")[:LOB_WIDTH]
    # The indexes' names are printed too.
    out[RECORD:RECORD + NAME_WIDTH] = b"\x1b[2JDow\x07\r".ljust(NAME_WIDTH, b" ")
    return bytes(out)


def clean(text):
    return bytes(b if 0x20 <= b < 0x7F else ord("x") for b in text)


def damaged(kind, path, sample):
    rng = random.Random(20240607)
    if kind == "random":
        data = bytes(rng.getrandbits(8) for _ in range(11 * RECORD))
    elif kind in ("nan", "inf", "minus-inf", "mixed"):
        base = bytearray(read(sample))
        words = {"nan": NAN_WORDS, "inf": [0x7F800000], "minus-inf": [0xFF800000],
                 "mixed": MIXED_WORDS}[kind]
        k = 0
        for r in range(len(base) // RECORD):
            for offset in NUMBER_OFFSETS:
                at = r * RECORD + offset
                base[at:at + 4] = bits_bytes(words[k % len(words)])
                k += 1
        data = bytes(base)
    elif kind.startswith("partial-"):
        base = read(sample)
        extra = {"partial-half": 116, "partial-more": 117, "partial-byte": 1}[kind]
        data = base + base[4 * RECORD:4 * RECORD + extra]
    elif kind == "empty":
        data = b""
    elif kind == "huge":
        write(path, read(sample))
        os.truncate(path, (HIGHEST_COUNT + 1) * RECORD)
        return
    elif kind == "control":
        data = with_texts(read(sample), CONTROL_TEXTS)
    elif kind == "control-clean":
        data = with_texts(read(sample), [(clean(n), clean(l)) for n, l in CONTROL_TEXTS])
        data = data[:RECORD] + clean(data[RECORD:RECORD + NAME_WIDTH]) + data[RECORD + NAME_WIDTH:]
    else:
        fail("unknown kind " + kind)
    write(path, data)


def longer(sample, path, count):
    body = records(sample)
    stocks = body[3:]
    body += [stocks[i % len(stocks)] for i in range(count - len(body))]
    write(path, b"".join(body[:count]))


# ---- Checks ----------------------------------------------------------------

def describe_difference(expected, actual):
    lines = ["length %d, expected %d" % (len(actual), len(expected))]
    for n in range(1, max(len(actual), len(expected)) // RECORD + 2):
        e, a = expected[(n - 1) * RECORD:n * RECORD], actual[(n - 1) * RECORD:n * RECORD]
        if e != a:
            lines.append("record %d differs" % n)
            if len(lines) > 12:
                break
    return "; ".join(lines)


def check_equal(expected, actual, what):
    if expected != actual:
        fail(what + ": " + describe_difference(expected, actual))


def check_editor(before, after, ops):
    data = before
    for op in ops:
        kind, _, arg = op.partition(":")
        if kind == "rewrite":
            n = int(arg)
            data = put_record(data, n, record_at(data, n))
        elif kind == "add":
            rec = read(arg)
            if len(rec) != RECORD:
                fail("record file %s is not 232 bytes" % arg)
            data = put_record(data, record_count(len(data)) + 1, rec)
        else:
            fail("unknown editor operation " + op)
    check_equal(data, after, "MARKET.DAT after the editor run")


def same_value(a, b):
    return (math.isnan(a) and math.isnan(b)) or a == b


def rolled_ok(n, old, new, adv, dec, dow, sp, price):
    """Whether new is old rolled one week by the analysis; the reason if not."""
    if new[:PRICES_OFFSET] != old[:PRICES_OFFSET]:
        return "name, purchase price, line of business or earnings changed"
    slot = lambda rec, i: word(rec, price_offset(i))
    if n == 1:
        for i in range(2, 17):
            if slot(new, i) != slot(old, i - 1):
                return "advance/decline slot %d is not the former slot %d" % (i, i - 1)
        for i in range(17, SLOTS + 1):
            if slot(new, i) != slot(old, i):
                return "advance/decline slot %d changed" % i
        want = single((adv - dec) + value(old, PRICES_OFFSET))
        if not same_value(value(new, PRICES_OFFSET), want):
            return "advance/decline slot 1 is %r, expected %r" % (value(new, PRICES_OFFSET), want)
        return None
    for i in range(2, SLOTS + 1):
        if slot(new, i) != slot(old, i - 1):
            return "slot %d is not the former slot %d" % (i, i - 1)
    want = {2: dow, 3: sp}.get(n, price)
    if word(new, PRICES_OFFSET) != single_bytes(want):
        return "slot 1 is %r, expected %r" % (value(new, PRICES_OFFSET), single(want))
    return None


def check_analysis(before, after, adv, dec, dow, sp, price):
    if len(after) < len(before):
        fail("the file became shorter: %d bytes, was %d" % (len(after), len(before)))
    if len(after) != len(before) and len(after) % RECORD != 0:
        fail("the file grew to %d bytes, not a whole number of records" % len(after))
    total = max(len(before), len(after))
    count = (total + RECORD - 1) // RECORD
    last_rolled = 0
    unchanged_seen = False
    for n in range(1, count + 1):
        old_raw = before[(n - 1) * RECORD:n * RECORD]
        new_raw = after[(n - 1) * RECORD:n * RECORD]
        unchanged = new_raw == old_raw
        reason = "a partial record"
        if len(new_raw) == RECORD:
            reason = rolled_ok(n, record_at(before, n), new_raw, adv, dec, dow, sp, price)
        if reason is None and not unchanged:
            if unchanged_seen:
                fail("record %d was rolled after an earlier record was left alone" % n)
            last_rolled = n
        elif not unchanged:
            fail("record %d is neither as before nor rolled one week: %s" % (n, reason))
        elif reason is not None:
            unchanged_seen = True
    print(last_rolled)


def check_prefix(original, written, actual, k):
    expected = b"".join(record_at(written, n) for n in range(1, k + 1)) + original[k * RECORD:]
    check_equal(expected, actual, "records 1 to %d written, the rest as before" % k)


def check_whole(original, written, actual):
    if len(actual) % RECORD != 0:
        fail("length %d is not a multiple of 232" % len(actual))
    for n in range(1, len(actual) // RECORD + 1):
        rec = actual[(n - 1) * RECORD:n * RECORD]
        if rec != original[(n - 1) * RECORD:n * RECORD] and \
                rec != written[(n - 1) * RECORD:n * RECORD]:
            fail("record %d is neither wholly as before nor wholly as written" % n)


def check_readable(path):
    data = read(path)
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        fail("%s is not UTF-8: %s" % (path, e))
    for i, ch in enumerate(text):
        code = ord(ch)
        if (code < 0x20 and ch != "\n") or 0x7F <= code <= 0x9F:
            line = text.count("\n", 0, i) + 1
            fail("%s holds the control character U+%04X on line %d" % (path, code, line))


def main(argv):
    if len(argv) < 2:
        fail("no command")
    command, args = argv[1], argv[2:]
    if command == "damaged":
        damaged(args[0], args[1], args[2] if len(args) > 2 else None)
    elif command == "longer":
        longer(read(args[0]), args[1], int(args[2]))
    elif command == "count":
        count = record_count(os.path.getsize(args[0]))
        print("overflow" if count > HIGHEST_COUNT else count)
    elif command == "record":
        prices = [float(p) for p in args[4:]]
        sys.stdout.buffer.write(encode(args[0], float(args[3]), args[1], float(args[2]), prices))
    elif command == "editor":
        check_editor(read(args[0]), read(args[1]), args[2:])
    elif command == "analysis":
        adv, dec = int(args[2]), int(args[3])
        check_analysis(read(args[0]), read(args[1]), adv, dec, *(float(a) for a in args[4:7]))
    elif command == "prefix":
        check_prefix(read(args[0]), read(args[1]), read(args[2]), int(args[3]))
    elif command == "whole":
        check_whole(read(args[0]), read(args[1]), read(args[2]))
    elif command == "readable":
        check_readable(args[0])
    else:
        fail("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
