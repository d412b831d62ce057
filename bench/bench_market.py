#!/usr/bin/env python3
"""The market of the weekly-run benchmarks (bench/weekly_run.sh and
bench/terminal_run.py), written in one place: the three market records and
count - 3 stocks, and the keys of a whole weekly run over them after the
backup and graph questions (the four market figures, the key after the
market summaries, a price for each stock and a split for every thousandth).

    python3 bench/bench_market.py FOLDER COUNT
writes FOLDER/MARKET.DAT and FOLDER/keys (N for the backup question first),
as bench/weekly_run.sh runs them.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'e2e'))
from market_record import encode  # noqa: E402  (the tests' record codec)


def market(count):
    """The bytes of MARKET.DAT with count records."""
    records = [encode('ADVANCE/DECLINE', 0, '', 0, [100.0] * 16),
               encode('DOW JONES INDUSTRIAL', 0, 'Index', 0, [30000 + i for i in range(41)]),
               encode('S&P 500', 0, 'Index', 0, [4000 - i for i in range(41)])]
    for n in range(4, count + 1):
        base = 10 + n % 90
        owned = 0.0 if n % 3 else base * 1.05
        records.append(encode('STOCK %05d' % n, owned, 'Line of business %d' % n, 1.25,
                              [base + (i % 7) * 0.25 for i in range(41)]))
    return b''.join(records)


def run_keys(count):
    """The keys of the weekly run after its two questions, one entry each."""
    keys = [b'500\r', b'200\r', b'30100\r', b'4010\r', b' ']
    for n in range(4, count + 1):
        keys.append(b'SPLIT\r2\r12.5\r' if n % 1000 == 0 else b'%d.5\r' % (10 + n % 90))
    return keys


def write_folder(folder, count):
    """FOLDER/MARKET.DAT with count records; returns the run's keys."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'MARKET.DAT'), 'wb') as out:
        out.write(market(count))
    return run_keys(count)


if __name__ == '__main__':
    folder, count = sys.argv[1], int(sys.argv[2])
    keys = write_folder(folder, count)
    with open(os.path.join(folder, 'keys'), 'wb') as out:
        out.write(b'N' + b''.join(keys))
