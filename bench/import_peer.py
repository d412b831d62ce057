#!/usr/bin/env python3
"""The peer of `belvaro import` in bench/belvaro_commands.sh: a plain
Python csv + struct script writing the same MARKET.DAT from the wide CSV
(no checks beyond what the modules do, names and texts as Latin-1 bytes).

    python3 bench/import_peer.py CSV MARKET.DAT
"""
import csv
import struct
import sys

RECORD = struct.Struct('<20sf40sf41f')
with open(sys.argv[1], newline='', encoding='utf-8-sig') as f, open(sys.argv[2], 'wb') as out:
    rows = csv.reader(f)
    next(rows)
    for row in rows:
        out.write(RECORD.pack(row[1].encode('latin-1').ljust(20), float(row[2]),
                              row[3].encode('latin-1').ljust(40), float(row[4]),
                              *map(float, row[5:46])))
