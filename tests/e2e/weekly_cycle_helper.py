"""The data of the weekly-cycle test and the results expected from it.

What the user types (six records, one name change, one corrected price, two
weeks of market figures and prices) is held here once. From it this script
works out, by its own small calculation, the bytes MARKET.DAT must hold after
the editing and after each week, and the rows the analysis must show. Single
precision is emulated by market_record.single: f32(x) rounds a double to the
nearest single (halves to even), which is what storing a value as a single
does.

    weekly_cycle_helper.py records          the records to add, one a line
    weekly_cycle_helper.py name N           the name typed for record N
    weekly_cycle_helper.py shown N          the prices of record N as the editor
                                            shows them before the correction
    weekly_cycle_helper.py edits            the name change and the corrected price
    weekly_cycle_helper.py week N           the four figures and the stock entries
    weekly_cycle_helper.py screen N         rows expected on the screens of week N
    weekly_cycle_helper.py check STAGE FILE compares FILE with the bytes after
                                            STAGE (edited, week1, week2)

Lines are fields separated by tabs. A screen line is
SCREEN<TAB>ROW<TAB>COLUMN<TAB>TEXT: the text stands at that row from that
column; with column 0 the whole row (trailing blanks aside) is the text.
"""

import math
import sys
from decimal import ROUND_HALF_UP, Decimal

import market_record
from market_record import RECORD as RECORD_SIZE
from market_record import single as f32


def round_to_cents(x):
    return f32(math.floor(x * 100 + 0.5) / 100)


# ---- What the user types ------------------------------------------------------


def series(count, formula):
    return ["%.2f" % formula(i) for i in range(1, count + 1)]


AD_PRICES = ["%d" % (1500 - 25 * (i - 1) + (i % 3) * 7) for i in range(1, 17)]
DOW_PRICES = series(41, lambda i: 3450.25 - 6.5 * (i - 1) + ((i * 7) % 5) * 1.13)
SP_PRICES = series(41, lambda i: 405.12 - 0.85 * (i - 1) + ((i * 3) % 4) * 0.41)
IBM_PRICES = series(41, lambda i: 131.4 - 0.55 * (i - 1) + ((i * 5) % 7) * 0.37)
ACME_PRICES = series(41, lambda i: 28.4 - 0.12 * (i - 1) + ((i * 2) % 3) * 0.21)
ZENITH_PRICES = series(41, lambda i: 44.1 + 0.07 * (i - 1) + (i % 4) * 0.33)

# Record number, name, line of business, earnings and purchase price as typed
# in the boxes, the weekly prices as typed (most recent first).
RECORDS = [
    (1, "A/D Line", "Advances less declines", "0", "0", AD_PRICES),
    (2, "Dow Jones Ind", "Index", "0", "0", DOW_PRICES),
    (3, "S&P 500", "Index", "0", "0", SP_PRICES),
    (4, "IBM Corp", "Computers", "12.34", "98.5", IBM_PRICES),
    (5, "Acme Tools", "Hardware", "2.5", "0", ACME_PRICES),
    (6, "Zenith Radio", "Consumer electronics", "3.15", "0", ZENITH_PRICES),
]

# The stock found by the beginning of its name and given a new name; the
# record and slot of the price corrected in the verify action.
CHANGE = (4, "IBM", "Intl Business Mach")
VERIFY = (6, 3, "45.25")

# Advancing, declining, Dow, S&P as typed; then each stock's entries: a price,
# or the split word, the divisor and the current price.
WEEKS = {
    1: (["1234", "789", "3461.5", "409.87"],
        {4: ["133.25"], 5: ["27.75"], 6: ["SPLIT", "2", "22.5"]}),
    2: (["600", "1500", "3300.75", "380.2"],
        {4: ["128.5"], 5: ["Split", "3", "9.05"], 6: ["21.95"]}),
}


# ---- The records as the editor stores them -------------------------------------


class Record:
    def __init__(self, name, business, earnings, purchase, prices):
        self.name = name.ljust(20)[:20]
        self.business = business.ljust(40)[:40]
        self.earnings = f32(earnings)
        self.purchase = f32(purchase)
        self.prices = [f32(p) for p in prices] + [0.0] * (41 - len(prices))

    def pack(self):
        return market_record.encode(self.name.encode("ascii"), self.purchase,
                                    self.business.encode("ascii"), self.earnings, self.prices)

    @staticmethod
    def unpack(data):
        fields = market_record.decode(data)
        r = Record("", "", 0, 0, [])
        r.name = fields.name.decode("latin-1")
        r.purchase, r.business, r.earnings = fields.purchase, fields.business.decode("latin-1"), \
            fields.earnings
        r.prices = fields.prices
        return r


def edited_records():
    records = {}
    for number, name, business, earnings, purchase, prices in RECORDS:
        records[number] = Record(name, business, float(earnings), float(purchase),
                                 [float(p) for p in prices])
    records[CHANGE[0]].name = CHANGE[2].ljust(20)
    records[VERIFY[0]].prices[VERIFY[1] - 1] = f32(float(VERIFY[2]))
    return records


# ---- Number text ---------------------------------------------------------------


def number_text(value, integer=False):
    sign = "-" if value < 0 else " "
    if integer:
        return sign + str(abs(int(value)))
    d = Decimal(abs(value))
    if d == 0:
        return " 0"
    adjusted = d.adjusted()
    mantissa = d.scaleb(-adjusted).quantize(Decimal("1.000000"), rounding=ROUND_HALF_UP)
    if mantissa == 10:
        mantissa, adjusted = Decimal("1.000000"), adjusted + 1
    digits = str(mantissa).replace(".", "").rstrip("0")
    n = len(digits)
    e = adjusted - (n - 1)
    if -7 <= e <= 7 and e + n <= 7:
        if e >= 0:
            text = digits + "0" * e
        elif e + n > 0:
            text = digits[:e + n] + "." + digits[e + n:]
        else:
            text = "." + "0" * -(e + n) + digits
    else:
        text = digits[0] + ("." + digits[1:] if n > 1 else "")
        x = e + n - 1
        text += "E" + ("-" if x < 0 else "+") + "%02d" % abs(x)
    return sign + text


def print_number(value, integer=False):
    return number_text(value, integer) + " "


# ---- The weekly calculation ------------------------------------------------------


class Averages:
    pass


def averages_and_roll(slots, new):
    a = Averages()
    sums = {}
    for window in (5, 15, 40):
        s = 0.0
        for i in range(window):
            s = f32(slots[i] + s)
        sums[window] = (s, f32(s - slots[window - 1] + new))
    for window in (5, 15, 40):
        prev, curr = sums[window]
        setattr(a, "prev%d" % window, round_to_cents(f32(prev / window)))
        setattr(a, "curr%d" % window, round_to_cents(f32(curr / window)))
    slots[1:41] = slots[0:40]
    slots[0] = new
    return a


def range_line(slots, new, earnings):
    high = max(slots[:40])
    low = min(slots[:40])
    low_text = number_text(f32(abs((low - new) / low) * 100))[:3]
    high_text = number_text(f32((high - new) * -100 / high))[:3]
    line = "     Price to 40 Wk low= " + low_text + "%   Price to 40 Wk high= " + high_text
    if earnings == 0:
        line += "%   P/E= No Earnings"
    else:
        line += "%   P/E= " + number_text(math.floor(new / earnings), integer=True)[:3]
    return line, high


def averages_lines(a):
    return ["     Prev 5 Wk=" + print_number(a.prev5) + "  Prev 15 Wk=" + print_number(a.prev15)
            + "  Prev 40 Wk=" + print_number(a.prev40),
            "     Curr 5 Wk=" + print_number(a.curr5) + "  Curr 15 Wk=" + print_number(a.curr15)
            + "  Curr 40 Wk=" + print_number(a.curr40)]


def classify(a, trend, condition):
    """The verdict lines of an index record and the market condition after it."""
    if a.curr15 >= a.curr40 and a.curr5 >= a.curr40 and trend == "UP" and condition == "Bull":
        return ["BULL Market---Stay invested"], condition
    lines = []
    if a.curr5 >= a.curr40 and a.curr5 >= a.prev5 and trend == "UP":
        lines.append("Consider Buying--Early BULL or BEAR Rally")
    if a.curr5 >= a.prev5 and trend == "UP":
        return lines + ["Consider Buying Strongest Stocks--5 Week Market Upturn"], "Uncertain"
    if a.curr15 < a.curr40 and trend == "UP":
        return ["UNCERTAIN Market----Avoid New Purchases"], "Uncertain"
    if a.curr15 >= a.curr40 and trend == "DOWN":
        return ["UNCERTAIN Market----Avoid New Purchases"], "Uncertain"
    if a.curr15 < a.curr40 and a.curr5 < a.curr40 and trend == "DOWN":
        return ["BEAR Market----Avoid New Purchases"], "Bear"
    return ["None of the Market Summary Criteria Met", "Market Apparently Uncertain"], "Uncertain"


def recommendation(a, condition, purchase, high40, typed):
    def trend(curr, prev):
        return "Neutral" if curr == prev else ("Up" if curr > prev else "Down")

    lines = ["     Trend Summary--> 5 Wk ->" + trend(a.curr5, a.prev5) + "  15 Wk ->"
             + trend(a.curr15, a.prev15) + "  40 Wk ->" + trend(a.curr40, a.prev40)]
    owned = purchase != 0
    prefix = "Sell Immediately..." if owned else "Avoid this Stock..."
    drop = f32(0.9)
    if owned and typed <= purchase * drop:
        return lines + ["Own This Stock and Current Price has Dropped at least 10% from Purchased Price",
                        "Consider Selling Stock Immediately.", ""]
    if owned and typed <= high40 * drop:
        return lines + ["Own This Stock and Current Price has Dropped at least 10% from Highest Price.",
                        "Consider Selling Stock Immediately.", ""]
    if a.curr15 <= a.curr40 and a.prev15 >= a.prev40:
        return lines + [prefix + "15 Week Avg. just dropped Below 40 Week Avg.", ""]
    if a.curr15 <= a.curr40 and a.prev15 <= a.prev40:
        return lines + [prefix + "15 Week Avg. is still Below 40 Week Avg.", ""]
    table = [
        ("Bull", False, a.prev15 <= a.prev40, "Buy Stock...15 Week Avg. just penetrated 40 Week Avg."),
        ("Bull", True, a.curr5 < a.curr15 and a.prev5 >= a.prev15,
         "Watch Your Stock...5 Week Avg. just dropped below 15 Week Avg."),
        ("Bull", False, True, "Stock Continues as a Candidate for Purchase."),
        ("Bull", True, True, "Continue Holding Stock...Performance continues to be satisfactory"),
        ("Uncertain", True, True,
         "Continue Holding Stock as Performance is Satisfactory. However, Market Uncertain"),
        ("Uncertain", False, True,
         "Stocks Performance is Satisfactory...However, Market is Uncertain so Avoid"),
        ("Bear", True, a.curr5 <= a.curr15,
         "Sell Stock Immediately before price drops below $%.2f" % a.curr40),
        ("Bear", False, a.curr5 <= a.curr15, "Avoid Stock...Performance is Unsatisfactory."),
        ("Bear", True, a.curr5 > a.curr15,
         "Continue Holding Stock as Performance is Satisfactory. However, Bear Market."),
        ("Bear", False, a.curr5 > a.curr15, "Avoid Stock...Performance is Satisfactory, but Bear Market."),
    ]
    for rule_condition, rule_owned, holds, message in table:
        if condition == rule_condition and owned == rule_owned and holds:
            return lines + [message, ""]
    return lines + ["No Recommendation- Investigate Reason"]


def chart_labels(slots):
    high, low = 0, 9999
    for value in slots[:40]:
        if value > high:
            high = round(value)
        if value < low:
            low = round(value)
    top, bottom = high + 1, low - 1
    span = top - bottom
    return [(9, print_number(top, integer=True)),
            (12, print_number(f32(span * 0.75 + bottom))),
            (15, print_number(f32(span * 0.5 + bottom))),
            (18, print_number(f32(span * 0.25 + bottom))),
            (21, print_number(bottom, integer=True))]


def run_week(records, week):
    """Applies one weekly run to records in place; returns the screens."""
    (advancing, declining, dow, sp500), entries = WEEKS[week]
    screens = {}

    summary = ["=" * 70, "            MARKET SUMMARIES", "=" * 70]
    ad = records[1].prices
    ad_new = f32(int(advancing) - int(declining) + ad[0])
    s = 0.0
    for i in range(15):
        s = f32(ad[i] + s)
    prev_avg = f32(math.floor(s / 15))
    curr_avg = f32(math.floor((s - ad[14] + ad_new) / 15))
    summary.append("Advance/Decline-->Prev 15 Wk Avg=" + print_number(prev_avg)
                   + "--Curr 15 Wk Avg=" + print_number(curr_avg))
    broad_trend = "UP" if curr_avg >= prev_avg else "DOWN"
    summary.append(" " * 17 + "Broad Market Trend-->" + broad_trend)
    ad[1:16] = ad[0:15]
    ad[0] = ad_new

    condition = "Bull"
    for number, close in ((2, dow), (3, sp500)):
        r = records[number]
        new = f32(float(close))
        a = averages_and_roll(r.prices, new)
        verdict, condition = classify(a, broad_trend, condition)
        summary.append("=" * 67)
        summary.append(r.name + "-->" + verdict[0])
        summary.extend(verdict[1:])
        summary.append(range_line(r.prices, new, r.earnings)[0])
        summary.extend(averages_lines(a))
    summary.append(" " * 17 + "Hit any key to continue....")
    screens["summary"] = [(row, 0, text) for row, text in enumerate(summary, 1)]

    for number in sorted(entries):
        r = records[number]
        entry = entries[number]
        rows = [r.name + "   Purchase Price= " + print_number(r.purchase), r.business,
                "Enter this weeks closing price <XX.XX> " + entry[0]]
        price_text = entry[0]
        if price_text.upper() == "SPLIT":
            divisor = f32(float(entry[1]))
            r.prices = [round_to_cents(f32(p / divisor)) for p in r.prices]
            r.earnings = round_to_cents(f32(r.earnings / divisor))
            price_text = entry[2]
            rows += ["", "Enter divisor for split " + entry[1], r.name + "has been adjusted for split",
                     "Enter current price " + price_text]
        new = f32(float(price_text))
        a = averages_and_roll(r.prices, new)
        line, high40 = range_line(r.prices, new, r.earnings)
        rows.append(line)
        rows.extend(averages_lines(a))
        rows.extend(recommendation(a, condition, r.purchase, high40, float(price_text)))
        screen = [(row, 0, text) for row, text in enumerate(rows, 1)]
        screen += [(row, 5, text) for row, text in chart_labels(r.prices)]
        screen.append((22, 12, "-40        -30       -20        -10        Cur"))
        screen.append((23, 45, "Hit any key to continue...."))
        screens["stock%d" % number] = screen
    return screens


def stage(name):
    records = edited_records()
    screens = {}
    for week in (1, 2):
        if name == "edited" or (name == "week1" and week == 2):
            break
        screens = run_week(records, week)
    return records, screens


# ---- Commands ------------------------------------------------------------------


def describe_difference(expected, actual):
    problems = []
    if len(actual) != len(expected):
        problems.append("MARKET.DAT is %d bytes, expected %d" % (len(actual), len(expected)))
    for offset in range(0, min(len(actual), len(expected)), RECORD_SIZE):
        want = expected[offset:offset + RECORD_SIZE]
        got = actual[offset:offset + RECORD_SIZE]
        if want == got or len(got) < RECORD_SIZE:
            continue
        number = offset // RECORD_SIZE + 1
        w, g = Record.unpack(want), Record.unpack(got)
        for field in ("name", "purchase", "business", "earnings"):
            if getattr(w, field) != getattr(g, field):
                problems.append("record %d %s: expected %r, got %r"
                                % (number, field, getattr(w, field), getattr(g, field)))
        for slot, (x, y) in enumerate(zip(w.prices, g.prices), 1):
            if market_record.single_bytes(x) != market_record.single_bytes(y):
                problems.append("record %d price slot %d: expected %r, got %r" % (number, slot, x, y))
    return problems


def main(argv):
    command = argv[1]
    if command == "records":
        for number, name, business, earnings, purchase, prices in RECORDS:
            print("\t".join([str(number), name, business, earnings, purchase, " ".join(prices)]))
    elif command == "edits":
        print("\t".join(str(x) for x in CHANGE))
        print("\t".join(str(x) for x in VERIFY))
    elif command == "name":
        print(dict((r[0], r[1]) for r in RECORDS)[int(argv[2])])
    elif command == "shown":
        prices = dict((r[0], r[5]) for r in RECORDS)[int(argv[2])]
        for price in prices:
            print(number_text(f32(float(price))))
    elif command == "week":
        figures, entries = WEEKS[int(argv[2])]
        print("\t".join(figures))
        for number in sorted(entries):
            print("\t".join([str(number)] + entries[number]))
    elif command == "screen":
        _, screens = stage("week" + argv[2])
        for screen, lines in screens.items():
            for row, column, text in lines:
                assert len(text) <= 80, text
                print("%s\t%d\t%d\t%s" % (screen, row, column, text))
    elif command == "check":
        records, _ = stage(argv[2])
        expected = b"".join(records[n].pack() for n in sorted(records))
        actual = open(argv[3], "rb").read()
        problems = describe_difference(expected, actual)
        for problem in problems:
            print(problem, file=sys.stderr)
        return 1 if problems else 0
    else:
        print("unknown command " + command, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
