"""The 232-byte record of MARKET.DAT, encoded and decoded for the end-to-end
tests and the benchmarks: every script that writes or reads records imports
this module, so the layout is written down once outside the C++ library.

A record is name (20 bytes), purchase price (single), line of business (40
bytes), earnings (single) and 41 weekly prices (singles, slot 1 the most
recent week); singles are little-endian IEEE 754. Texts are padded with
blanks and cut at their width; a text given as str has one byte per
character (code points up to 255), as bytes it is taken as it is. Missing
price slots are 0. Values are stored as the nearest single, so single(x)
is what a stored x reads back as.

A script in tests/e2e imports it directly; lib.sh puts this folder on
PYTHONPATH for the inline scripts of the end-to-end tests, and the benchmarks
put it there themselves.
"""
import collections
import struct

RECORD = 232
NAME_WIDTH = 20
LOB_WIDTH = 40
SLOTS = 41
PURCHASE_OFFSET = 20
LOB_OFFSET = 24
EARNINGS_OFFSET = 64
PRICES_OFFSET = 68
# The offsets of every single of a record.
NUMBER_OFFSETS = [PURCHASE_OFFSET, EARNINGS_OFFSET] + [PRICES_OFFSET + 4 * i for i in range(SLOTS)]

LAYOUT = struct.Struct("<%dsf%dsf%df" % (NAME_WIDTH, LOB_WIDTH, SLOTS))
assert LAYOUT.size == RECORD

# A decoded record: name and business as the stored bytes, the numbers as
# floats, prices a list of the 41 slots (slot 1 first).
Record = collections.namedtuple("Record", "name purchase business earnings prices")


def single(x):
    """x rounded to the nearest single (halves to even), as a stored x reads back."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def single_bytes(x):
    """The four bytes that store x."""
    return struct.pack("<f", x)


def bits_bytes(word):
    """The four bytes of a single given by its bit pattern."""
    return struct.pack("<I", word)


def field(text, width):
    if isinstance(text, str):
        text = text.encode("latin-1")
    return text.ljust(width)[:width]


def encode(name, purchase, business, earnings, prices=()):
    """The 232 bytes of a record; prices from slot 1, at most 41."""
    prices = (list(prices) + [0.0] * SLOTS)[:SLOTS]
    return LAYOUT.pack(field(name, NAME_WIDTH), purchase, field(business, LOB_WIDTH), earnings,
                       *prices)


def decode(data):
    """The fields of 232 bytes, as a Record."""
    fields = LAYOUT.unpack(data)
    return Record(fields[0], fields[1], fields[2], fields[3], list(fields[4:]))


def word(record, offset):
    """The four bytes of the single at offset."""
    return record[offset:offset + 4]


def value(record, offset):
    """The single at offset."""
    return struct.unpack("<f", word(record, offset))[0]


def price_offset(slot):
    """Where price slot 1 to 41 lies in a record."""
    return PRICES_OFFSET + 4 * (slot - 1)


def records(data):
    """The records of a file's bytes, the last one possibly short."""
    return [data[i:i + RECORD] for i in range(0, len(data), RECORD)]


def record_at(data, n):
    """Record n (from 1) of a file's bytes as a program reads it: missing bytes are zero."""
    chunk = data[(n - 1) * RECORD:n * RECORD]
    return chunk + bytes(RECORD - len(chunk))
