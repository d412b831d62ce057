"""The inputs of the sweeps, from an export of the market they run on.

  sweep_inputs.py MARKET.csv IMPORT.csv PRICES.csv [DAILY.csv]

IMPORT.csv: the market with every price one cent up, an import that changes
every record. PRICES.csv: a week's price for every stock, by record.
DAILY.csv: 400 days of Date,Close rows for a history import.
"""
import csv
import datetime
import sys

rows = list(csv.reader(open(sys.argv[1], newline="")))
with open(sys.argv[2], "w", newline="") as out:
    w = csv.writer(out, lineterminator="\r\n")
    w.writerow(rows[0])
    for row in rows[1:]:
        w.writerow(row[:5] + ["%g" % (float(p) + 0.01) for p in row[5:]])
with open(sys.argv[3], "w") as out:
    out.write("record,price\n" + "".join(row[0] + ",12.5\n" for row in rows[4:]))
if len(sys.argv) > 4:
    day = datetime.date(2023, 1, 2)
    with open(sys.argv[4], "w") as out:
        out.write("Date,Close\n" + "".join("%s,%d.5\n" % (day + datetime.timedelta(days=n), n % 30 + 1)
                                           for n in range(400)))
