#!/usr/bin/env python3
"""The backtest's end-to-end checks (standard library only).

Commands (each exits 1 with the reasons on stderr when a check fails):
  make DIR        writes DIR/market.csv and DIR/prices.csv: 100 weeks of a
                  market (a bull stretch, a bear stretch, a bull one again)
                  and five stocks over the same weeks, one of them in daily
                  rows (Monday to Friday, a holiday, a week with no row)
  weekly BIN DIR DECISIONS
                  the same 100 weeks run through BLVANALY one after the
                  other, from a MARKET.DAT of zeros, each week's keys from a
                  key file; before each week that the backtest replays, the
                  purchase prices its trades imply (DECISIONS, the backtest's
                  --decisions file) are set through `belvaro import`. Every
                  stock's rule in every replayed week, read from the run's
                  transcript by its recommendation text, must be the rule of
                  DECISIONS, and MARKET.DAT's slot 1 the close it names; the
                  replayed weeks must hold buys, sells by more than one rule,
                  and Bull and Bear weeks
  page DOM CSV DECISIONS
                  the page as Chromium rendered it (--dump-dom): the summary
                  table's cells hold the figures of the CSV (data-value as
                  written there, the text the percentage), the rules' table
                  likewise; one chart for all stocks and one for each stock,
                  each with its two lines, a point a week; on each stock's
                  chart a buy mark for every buy of DECISIONS and a sell mark
                  for every sell
"""
import csv
import html.parser
import io
import math
import os
import random
import struct
import subprocess
import sys
from datetime import date, timedelta

WEEKS = 100
EARLIER = 40
FIRST_MONDAY = date(2021, 1, 4)
STOCKS = ["Acme Tools", "Beta Widgets", "Gamma Foods", "Delta Air", "Epsilon & <Co>"]
DAILY = "Gamma Foods"

problems = []


def problem(text):
    problems.append(text)


def finish(what):
    if problems:
        for p in problems[:25]:
            print("backtest_helper: " + what + ": " + p, file=sys.stderr)
        sys.exit(1)


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def trend(week):
    """+1 in the bull stretches, -1 in the bear one."""
    return -1 if 53 <= week < 76 else 1


def make(folder):
    rnd = random.Random(20261226)
    with open(os.path.join(folder, "market.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\r\n")
        w.writerow(["Date", "Advancing", "Declining", "DOW", "SP500"])
        dow, sp = 30000.0, 3700.0
        for k in range(WEEKS):
            t = trend(k)
            dow *= 1 + 0.012 * t + rnd.uniform(-0.006, 0.006)
            sp *= 1 + 0.012 * t + rnd.uniform(-0.006, 0.006)
            advancing = 1700 + 500 * t + rnd.randint(-150, 150)
            # Any day of the week stands for it.
            day = FIRST_MONDAY + timedelta(days=7 * k + (k % 5))
            w.writerow([day.isoformat(), advancing, 3400 - advancing, "%.2f" % dow, "%.2f" % sp])
    rows = []
    for n, name in enumerate(STOCKS):
        base = 20.0 + 7 * n
        period = 19 + 3 * n
        for k in range(WEEKS):
            wave = 0.19 * math.sin(2 * math.pi * k / period + 1.3 * n)
            price = base * math.exp(0.0024 * k + wave + rnd.uniform(-0.015, 0.015))
            # A sudden fall now and then, for the 10% rules.
            if k in (58 + 7 * n, 88 - 3 * n):
                price *= 0.87
            if name == DAILY:
                if k == 63:
                    continue  # a week with no row: the week before's close is carried
                for d in range(5):
                    if (k, d) == (70, 4):
                        continue  # a holiday Friday: Thursday's close counts
                    daily = price * (1 + 0.01 * (d - 4))
                    rows.append((FIRST_MONDAY + timedelta(days=7 * k + d), name, "%.2f" % daily))
            else:
                rows.append((FIRST_MONDAY + timedelta(days=7 * k + 4), name, "%.2f" % price))
    rnd.shuffle(rows)
    with open(os.path.join(folder, "prices.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["date", "NAME", "Close"])
        for day, name, close in rows:
            w.writerow([day.isoformat(), name, close])


def read_csv(path):
    with open(path, encoding="utf-8", newline="") as f:
        return list(csv.reader(f))


def week_closes(folder):
    """The close each stock is typed at in each week: the last of the week,
    or the week before's when it has none."""
    last = {}
    for day, name, close in read_csv(os.path.join(folder, "prices.csv"))[1:]:
        d = date.fromisoformat(day)
        k = (d - FIRST_MONDAY).days // 7
        if (name, k) not in last or last[(name, k)][0] < d:
            last[(name, k)] = (d, close)
    typed = {}
    for name in STOCKS:
        for k in range(WEEKS):
            typed[(name, k)] = last[(name, k)][1] if (name, k) in last else typed[(name, k - 1)]
    return typed


# The first text of each rule, without blanks: the transcript wraps long
# lines, so both are compared with their blanks and line breaks taken out.
RULE_TEXTS = {
    1: "Current Price has Dropped at least 10% from Purchased Price",
    2: "Current Price has Dropped at least 10% from Highest Price.",
    3: "15 Week Avg. just dropped Below 40 Week Avg.",
    4: "15 Week Avg. is still Below 40 Week Avg.",
    5: "Buy Stock...15 Week Avg. just penetrated 40 Week Avg.",
    6: "Watch Your Stock...5 Week Avg. just dropped below 15 Week Avg.",
    7: "Stock Continues as a Candidate for Purchase.",
    8: "Continue Holding Stock...Performance continues to be satisfactory",
    9: "Continue Holding Stock as Performance is Satisfactory. However, Market Uncertain",
    10: "Stocks Performance is Satisfactory...However, Market is Uncertain so Avoid",
    11: "Sell Stock Immediately before price drops below",
    12: "Avoid Stock...Performance is Unsatisfactory.",
    13: "Continue Holding Stock as Performance is Satisfactory. However, Bear Market.",
    14: "Avoid Stock...Performance is Satisfactory, but Bear Market.",
    15: "No Recommendation- Investigate Reason",
}


def rules_shown(transcript):
    """The rules of the transcript's recommendations, in the order shown."""
    text = transcript.replace("\n", "").replace("\r", "").replace(" ", "")
    found = []
    for rule, words in RULE_TEXTS.items():
        key = words.replace(" ", "")
        start = 0
        while True:
            at = text.find(key, start)
            if at < 0:
                break
            found.append((at, rule))
            start = at + 1
    return [rule for _, rule in sorted(found)]


def week_ending(k):
    return (FIRST_MONDAY + timedelta(days=7 * k + 4)).isoformat()


def run(args, **kw):
    result = subprocess.run(args, capture_output=True, **kw)
    if result.returncode != 0:
        print("backtest_helper: %s ended with %d: %s" %
              (" ".join(args), result.returncode, result.stderr.decode(errors="replace")),
              file=sys.stderr)
        sys.exit(1)
    return result.stdout


def weekly(bin_dir, folder, decisions_path):
    belvaro = os.path.join(bin_dir, "belvaro")
    data = os.path.join(folder, "weekly")
    os.mkdir(data)
    header = ["record", "name", "purchase_price", "line_of_business", "earnings"] + \
        ["w%d" % i for i in range(1, 42)]
    names = ["Advance/Decline", "Dow Jones", "S&P 500"] + STOCKS
    start = os.path.join(folder, "start.csv")
    with open(start, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\r\n")
        w.writerow(header)
        for n, name in enumerate(names, 1):
            w.writerow([n, name, 0, "", 0] + [0] * 41)
    run([belvaro, "-d", data, "import", start])

    decided = {}
    for row in read_csv(decisions_path)[1:]:
        week, name, close, rule, action, owned = row
        decided[(week, name)] = (close, int(rule), action, owned == "yes")
    market = read_csv(os.path.join(folder, "market.csv"))[1:]
    typed = week_closes(folder)
    purchase = {name: "0" for name in STOCKS}
    seen = {"buy": 0, "sell": 0, "sell rules": set(), "bull": 0, "bear": 0}
    compared = 0
    for k in range(WEEKS):
        replayed = k >= EARLIER
        if replayed:
            # The purchase prices as the backtest's trades leave them.
            exported = run([belvaro, "-d", data, "export"]).decode("utf-8")
            rows = list(csv.reader(io.StringIO(exported, newline="")))
            for row in rows[1:]:
                if row[1] in purchase:
                    row[2] = purchase[row[1]]
            with open(start, "w", newline="", encoding="utf-8") as f:
                csv.writer(f, lineterminator="\r\n").writerows(rows)
            run([belvaro, "-d", data, "import", start])
            backup = os.path.join(data, "MARKET.BAK")
            if os.path.exists(backup):
                os.remove(backup)
        _, advancing, declining, dow, sp = market[k]
        keys = "N%s\r%s\r%s\r%s\r " % (advancing, declining, dow, sp)
        keys += "".join(typed[(name, k)] + "\r" for name in STOCKS)
        with open(os.path.join(folder, "keys-%03d" % k), "w") as f:
            f.write(keys)
        transcript = os.path.join(folder, "week-%03d.txt" % k)
        with open(os.path.join(folder, "keys-%03d" % k), "rb") as keys_in, \
                open(transcript, "wb") as out:
            status = subprocess.run([os.path.join(bin_dir, "BLVANALY")], stdin=keys_in, stdout=out,
                                    stderr=subprocess.STDOUT, cwd=data).returncode
        if status != 0:
            problem("week %d: BLVANALY ended with %d" % (k, status))
            finish("weekly")
        if not replayed:
            continue
        with open(transcript, encoding="utf-8", errors="replace") as f:
            shown = rules_shown(f.read())
        if len(shown) != len(STOCKS):
            problem("week %d: %d recommendations in the transcript" % (k, len(shown)))
            continue
        slots = {}
        for row in list(csv.reader(io.StringIO(run([belvaro, "-d", data, "export"]).decode(),
                                               newline="")))[1:]:
            slots[row[1]] = row[5]
        for name, rule in zip(STOCKS, shown):
            key = (week_ending(k), name)
            if key not in decided:
                problem("no decision for %s in the week ending %s" % (name, key[0]))
                continue
            close, want, action, owned = decided[key]
            compared += 1
            if rule != want:
                problem("%s, week ending %s: the run says rule %d, the backtest %d" %
                        (name, key[0], rule, want))
            if f32(float(slots[name])) != f32(float(close)):
                problem("%s, week ending %s: the run stored %s, the backtest's close is %s" %
                        (name, key[0], slots[name], close))
            if owned != (purchase[name] != "0"):
                problem("%s, week ending %s: owned %s, the purchase price set %s" %
                        (name, key[0], owned, purchase[name]))
            if action == "buy" and not owned:
                purchase[name] = close
                seen["buy"] += 1
            elif action == "sell" and owned:
                purchase[name] = "0"
                seen["sell"] += 1
                seen["sell rules"].add(want)
            if want in (5, 6, 7, 8):
                seen["bull"] += 1
            if want in (11, 12, 13, 14):
                seen["bear"] += 1
    if compared != (WEEKS - EARLIER) * len(STOCKS):
        problem("%d verdicts compared, expected %d" % (compared, (WEEKS - EARLIER) * len(STOCKS)))
    if seen["buy"] < 3 or seen["sell"] < 3 or len(seen["sell rules"]) < 2:
        problem("too few trades to be a test: %d buys, %d sells by rules %s" %
                (seen["buy"], seen["sell"], sorted(seen["sell rules"])))
    if seen["bull"] < 10 or seen["bear"] < 10:
        problem("too few Bull (%d) or Bear (%d) verdicts" % (seen["bull"], seen["bear"]))
    finish("weekly")
    print("%d verdicts as the weekly run gave them: %d buys, %d sells (rules %s), "
          "%d Bull and %d Bear verdicts" % (compared, seen["buy"], seen["sell"],
                                          sorted(seen["sell rules"]), seen["bull"], seen["bear"]))


class PageReader(html.parser.HTMLParser):
    """The figures tables' rows (cells as (data-value, text)) and the charts."""

    def __init__(self):
        super().__init__()
        self.tables = {}
        self.table = None
        self.cell = None
        self.charts = []
        self.in_tbody = False
        self.in_trades = False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        cls = a.get("class", "").split()
        if tag == "table" and "figures" in cls:
            self.table = cls[1]
            self.tables[self.table] = []
        elif tag == "tbody" and self.table:
            self.in_tbody = True
        elif tag == "tr" and self.in_tbody:
            self.tables[self.table].append([])
        elif tag == "td" and self.in_tbody:
            self.cell = [a.get("data-value"), ""]
        elif tag == "article" and "chart" in cls:
            self.charts.append({"id": a.get("id"), "lines": {}, "buy": 0, "sell": 0})
        elif tag == "polyline" and self.charts:
            self.charts[-1]["lines"][a.get("class")] = len(a.get("points", "").split())
        elif tag == "g" and self.charts:
            self.in_trades = a.get("class") == "trades"
        elif tag == "path" and self.in_trades and a.get("class") in ("buy", "sell"):
            self.charts[-1][a.get("class")] += 1

    def handle_endtag(self, tag):
        if tag == "td" and self.cell is not None:
            self.tables[self.table][-1].append((self.cell[0], " ".join(self.cell[1].split())))
            self.cell = None
        elif tag == "tbody":
            self.in_tbody = False
        elif tag == "table":
            self.table = None
        elif tag == "g":
            self.in_trades = False

    def handle_data(self, data):
        if self.cell is not None:
            self.cell[1] += data


def shown_as(value):
    """The page's text of a CSV figure."""
    if value == "":
        return "-"
    text = "%.1f%%" % (float(value) * 100)
    return "0.0%" if text == "-0.0%" else text


def page(dom_path, csv_path, decisions_path):
    with open(dom_path, encoding="utf-8") as f:
        reader = PageReader()
        reader.feed(f.read())
    rows = read_csv(csv_path)
    blank = rows.index([]) if [] in rows else len(rows)
    stocks, rules = rows[1:blank], rows[blank + 2:]
    page_stocks = reader.tables.get("stocks", [])
    if len(page_stocks) != len(stocks):
        problem("%d rows in the page's summary, %d in the CSV" % (len(page_stocks), len(stocks)))
    for got, want in zip(page_stocks, stocks):
        if got[0][1] != want[0]:
            problem("summary row %r, the CSV's %r" % (got[0][1], want[0]))
        for (value, text), field, column in zip(got[1:], want[1:], range(1, 9)):
            expected = field if column <= 2 else shown_as(field)
            if value != field or text != expected:
                problem("%s column %d: page %r %r, CSV %r" % (want[0], column, value, text, field))
    page_rules = reader.tables.get("rules", [])
    if len(page_rules) != 15 or len(rules) != 15:
        problem("%d rules on the page, %d in the CSV" % (len(page_rules), len(rules)))
    for got, want in zip(page_rules, rules):
        cells = [got[0], got[2]] + got[3:]
        for (value, text), field, column in zip(cells, want, range(8)):
            expected = field if column < 2 else shown_as(field)
            if value != field or text != expected:
                problem("rule %s column %d: page %r %r, CSV %r" % (want[0], column, value, text,
                                                                   field))
    trades = {}
    weeks = {}
    for week, name, close, rule, action, owned in read_csv(decisions_path)[1:]:
        t = trades.setdefault(name, {"buy": 0, "sell": 0})
        weeks[name] = weeks.get(name, 0) + 1
        if action == "buy" and owned == "no":
            t["buy"] += 1
        if action == "sell" and owned == "yes":
            t["sell"] += 1
    if len(reader.charts) != len(stocks):
        problem("%d charts, expected %d (all stocks and each one)" % (len(reader.charts),
                                                                      len(stocks)))
    by_name = {row[0]: row for row in stocks}
    for chart, row in zip(reader.charts, stocks[-1:] + stocks[:-1]):
        name = row[0]
        want_points = int(row[1])
        for line in ("advice", "holding"):
            if chart["lines"].get(line) != want_points:
                problem("%s: its %s line has %s points, expected %d" %
                        (name, line, chart["lines"].get(line), want_points))
        if name != "ALL":
            t = trades.get(name, {"buy": 0, "sell": 0})
            if (chart["buy"], chart["sell"]) != (t["buy"], t["sell"]):
                problem("%s: %d buy and %d sell marks, the decisions have %d and %d" %
                        (name, chart["buy"], chart["sell"], t["buy"], t["sell"]))
            if weeks.get(name) != want_points:
                problem("%s: %s weeks in the decisions, %d in the figures" %
                        (name, weeks.get(name), want_points))
    if "ALL" not in by_name:
        problem("no row ALL in the CSV")
    finish(dom_path)
    print("page: %d summary rows, 15 rules, %d charts as the CSV and the decisions say" %
          (len(page_stocks), len(reader.charts)))


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "make":
        make(args[0])
    elif command == "weekly":
        weekly(args[0], args[1], args[2])
    elif command == "page":
        page(args[0], args[1], args[2])
    else:
        print("backtest_helper: unknown command " + command, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
