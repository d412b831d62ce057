#!/usr/bin/env python3
"""Checks of the HTML report for the end-to-end tests (standard library only).

Commands (each exits 1 with the reasons on stderr when a check fails):
  html FILE            a strict reading of the page: every element closed in
                       order, no end tag without its start, void elements
                       without end tags, attribute values quoted, ids unique,
                       every "#" link pointing at an id, and nothing loaded
                       from elsewhere (no src, no link or script element, no
                       href but "#...", no url() or @import in the style)
  dom FILE COUNT [NAME...]
                       the DOM that Chromium rendered (--dump-dom): COUNT
                       stock sections, each with one chart that holds 40
                       price marks and a 5-week average curve; each NAME
                       shown as the heading text of a section
  signals FILE CSV     the signals table of the rendered DOM holds the rows of
                       `belvaro signals --csv` in CSV, in the same order
  net NETLOG           no request of the page in Chromium's net log (the
                       browser's own update and account requests carry no
                       origin; a request of the page carries the page's)
  console LOG          no console message in Chromium's log (--enable-logging)
  png FILE COUNT       the screenshot shows the price marks and the average
                       curve in their two colours, at least COUNT charts' worth
  chart PAGE MARKET    each stock section's chart of PAGE (its source) draws
                       the record's stored prices and the 5-week averages its
                       weekly runs formed (averages of singles, rounded to
                       cents) at their true values on the scale its labels
                       give, at weeks evenly spaced, the average of a week at
                       that week's price mark
  axis PAGE LABEL...   the charts' axis is labelled LABEL... from the oldest
                       week to this one
  heading PAGE HEADING [WARNING]
                       the page's heading names the week as HEADING; it warns
                       with WARNING (the words of belvaro's warning on
                       standard error), or has no warning when none is given
  text PAGE SECTION ROW TEXT
                       the facts table of stock section SECTION (its id)
                       shows TEXT in its row ROW
  fit DOM              the layout the fit script of the narrow test left in
                       the rendered DOM: no cell of the signals table reaches
                       past the window's width
  print PAGE TEXT COUNT
                       the printed page (TEXT: `pdftotext -layout` of the PDF,
                       pages split by form feeds) keeps each of the COUNT
                       stock sections of PAGE on one page: its heading, line
                       of business, recommendation, the chart's legend, its
                       "Cur" week label and its caption all lie between the
                       heading and the next section's heading on that page,
                       and no part of a section lies anywhere else; no page
                       ends with a part's heading (h2); prints the number of
                       the first page with a section
"""
import html
import html.parser
import json
import math
import os
import re
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from market_record import RECORD, decode, single  # noqa: E402

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source",
        "track", "wbr"}
# SVG elements written as self-closing tags.
SELF_CLOSING = {"rect", "line", "path", "polyline", "circle", "use"}
PRICE_COLOUR = (0x1F, 0x5F, 0xBF)
AVERAGE_COLOUR = (0xD9, 0x48, 0x0F)

problems = []


def problem(text):
    problems.append(text)


def finish(what):
    if problems:
        for p in problems[:20]:
            print("report_check: " + what + ": " + p, file=sys.stderr)
        sys.exit(1)


class StrictParser(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.stack = []
        self.ids = set()
        self.links = []
        self.style = ""
        self.in_style = False
        self.doctype = False

    def handle_decl(self, decl):
        self.doctype = decl.lower() == "doctype html"

    def check_attributes(self, tag, attrs):
        text = self.get_starttag_text()
        for name, value in attrs:
            if value is None:
                continue
            if not re.search(r"\s" + re.escape(name) + r'="[^"]*"', text, re.IGNORECASE):
                problem("attribute %s of <%s> is not in double quotes" % (name, tag))
            if name == "id":
                if value in self.ids:
                    problem("id %s twice" % value)
                self.ids.add(value)
            if name == "src":
                problem("<%s> loads %s" % (tag, value))
            if name == "href":
                if value.startswith("#"):
                    self.links.append(value[1:])
                else:
                    problem("<%s> points elsewhere: %s" % (tag, value))
            if name == "style" and ("url(" in value or "@import" in value):
                problem("an inline style loads something: " + value)
        if tag in ("script", "link", "iframe", "object", "embed", "img", "base"):
            problem("element <%s>" % tag)

    def handle_starttag(self, tag, attrs):
        self.check_attributes(tag, attrs)
        if tag not in VOID:
            self.stack.append(tag)
        self.in_style = tag == "style"

    def handle_startendtag(self, tag, attrs):
        self.check_attributes(tag, attrs)
        if tag not in SELF_CLOSING:
            problem("<%s/> written self-closing" % tag)

    def handle_endtag(self, tag):
        self.in_style = False
        if tag in VOID:
            problem("end tag of the void element " + tag)
            return
        if not self.stack or self.stack[-1] != tag:
            problem("</%s> closes <%s>" % (tag, self.stack[-1] if self.stack else "nothing"))
            if tag in self.stack:
                while self.stack and self.stack.pop() != tag:
                    pass
            return
        self.stack.pop()

    def handle_data(self, data):
        if self.in_style:
            self.style += data

    def handle_entityref(self, name):
        if name not in ("amp", "lt", "gt", "quot"):
            problem("entity &%s;" % name)


def check_html(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    parser = StrictParser()
    parser.feed(text)
    parser.close()
    if not parser.doctype:
        problem("no <!DOCTYPE html>")
    if parser.stack:
        problem("elements left open: " + " ".join(parser.stack))
    for link in parser.links:
        if link not in parser.ids:
            problem("link to #%s, which no element has" % link)
    if "url(" in parser.style or "@import" in parser.style:
        problem("the style sheet loads something")
    if '<meta charset="utf-8">' not in text:
        problem("no utf-8 charset")
    finish(path)


class DomReader(html.parser.HTMLParser):
    """The stock sections of the rendered DOM with their charts' contents."""

    def __init__(self):
        super().__init__()
        self.sections = []
        self.depth = 0
        self.heading = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        cls = a.get("class", "")
        if tag == "article" and cls == "stock":
            self.sections.append({"id": a.get("id"), "charts": 0, "marks": 0, "points": 0,
                                  "name": ""})
        if not self.sections:
            return
        s = self.sections[-1]
        if tag == "svg" and "chart" in cls:
            s["charts"] += 1
        if tag == "path" and cls == "price":
            s["marks"] += len(re.findall(r"M[-0-9.]+ [-0-9.]+v4", a.get("d", "")))
        if tag == "polyline" and cls == "average":
            s["points"] += len(a.get("points", "").split())
        if tag == "circle" and cls == "average-point":
            s["points"] += 1
        if tag == "span" and cls == "pc" and not s["name"] and self.heading is None:
            self.heading = ""

    def handle_endtag(self, tag):
        if tag == "span" and self.heading is not None:
            self.sections[-1]["name"] = self.heading
            self.heading = None

    def handle_data(self, data):
        if self.heading is not None:
            self.heading += data


def check_dom(path, count, names):
    with open(path, encoding="utf-8") as f:
        reader = DomReader()
        reader.feed(f.read())
    sections = reader.sections
    if len(sections) != count:
        problem("%d stock sections, expected %d" % (len(sections), count))
    for s in sections:
        if s["charts"] != 1:
            problem("%s has %d charts" % (s["id"], s["charts"]))
        if s["marks"] != 40:
            problem("%s's chart has %d price marks" % (s["id"], s["marks"]))
        if s["points"] != 36:
            problem("%s's curve has %d points" % (s["id"], s["points"]))
    shown = [s["name"] for s in sections]
    for name in names:
        if name not in shown:
            problem("no section named %r; names shown: %r" % (name, shown))
    finish(path)


class TableReader(html.parser.HTMLParser):
    """The rows of the signals table's body, as the texts of their cells."""

    def __init__(self):
        super().__init__()
        self.in_table = self.in_body = False
        self.rows = []
        self.cell = None

    def handle_starttag(self, tag, attrs):
        if tag == "table" and dict(attrs).get("class") == "signals":
            self.in_table = True
        elif self.in_table and tag == "tbody":
            self.in_body = True
        elif self.in_body and tag == "tr":
            self.rows.append([])
        elif self.in_body and tag == "td":
            self.cell = ""

    def handle_endtag(self, tag):
        if tag == "td" and self.cell is not None:
            self.rows[-1].append(" ".join(self.cell.split()))
            self.cell = None
        elif tag == "table":
            self.in_table = self.in_body = False

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def check_signals(path, csv_path):
    import csv
    with open(path, encoding="utf-8") as f:
        reader = TableReader()
        reader.feed(f.read())
    with open(csv_path, encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f))
    expected = [[" ".join(cell.split()) for cell in row[:10]] for row in rows[1:]]
    if not expected:
        problem("signals gave no rows")
    if reader.rows != expected:
        problem("the table's rows differ from signals:\n  page    %r\n  signals %r" %
                (reader.rows, expected))
    finish(path)


def check_net(path):
    with open(path, encoding="utf-8") as f:
        log = json.load(f)
    types = {v: k for k, v in log["constants"]["logEventTypes"].items()}
    for event in log["events"]:
        params = event.get("params", {})
        if types.get(event["type"]) == "URL_REQUEST_START_JOB" and "url" in params:
            if params.get("initiator") != "not an origin":
                problem("the page requested %s" % params.get("url"))
    finish(path)


def check_console(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if ":CONSOLE" in line or "Uncaught" in line:
                problem(line.strip())
    finish(path)


def png_pixels(path):
    """Width, height and the rows of RGB(A) bytes of an 8-bit PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    if depth != 8 or colour not in (2, 6):
        raise ValueError("PNG of depth %d colour type %d" % (depth, colour))
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = previous[i]
            corner = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else
                                      corner)) & 255
        rows.append(line)
        previous = line
    return width, height, bpp, rows


def near(pixel, colour):
    return all(abs(a - b) <= 40 for a, b in zip(pixel, colour))


def check_png(path, count):
    width, height, bpp, rows = png_pixels(path)
    price = average = 0
    for line in rows:
        for x in range(0, width * bpp, bpp):
            pixel = line[x:x + 3]
            price += near(pixel, PRICE_COLOUR)
            average += near(pixel, AVERAGE_COLOUR)
    # A chart's 40 marks cover some 300 pixels, its curve some 150.
    if price < 150 * count:
        problem("%d pixels in the price marks' colour, expected %d charts" % (price, count))
    if average < 100 * count:
        problem("%d pixels in the average's colour, expected %d charts" % (average, count))
    finish(path)
    print("%dx%d, %d price pixels, %d average pixels" % (width, height, price, average))


class SectionReader(html.parser.HTMLParser):
    """The printed texts of each stock section of the report's source."""

    def __init__(self):
        super().__init__()
        self.sections = []
        self.headings = []
        self.in_heading = False
        self.field = None
        self.depth = 0

    def handle_starttag(self, tag, attrs):
        cls = dict(attrs).get("class", "")
        if tag == "h2":
            self.headings.append("")
            self.in_heading = True
        if tag == "article" and cls == "stock":
            self.sections.append({"name": "", "record": "", "business": "",
                                  "recommendation": "", "caption": ""})
        if not self.sections or self.field is not None:
            if self.field is not None:
                self.depth += 1
            return
        s = self.sections[-1]
        field = None
        if tag == "span" and cls == "pc" and not s["name"]:
            field = "name"
        elif tag == "small" and not s["record"]:
            field = "record"
        elif tag == "p" and "business" in cls.split():
            field = "business"
        elif tag == "p" and cls == "recommendation":
            field = "recommendation"
        elif tag == "figcaption":
            field = "caption"
        if field:
            self.field, self.depth = field, 0

    def handle_endtag(self, tag):
        if tag == "h2":
            self.in_heading = False
        if self.field is None:
            return
        if self.depth:
            self.depth -= 1
        else:
            self.field = None

    def handle_data(self, data):
        if self.in_heading:
            self.headings[-1] += data
        if self.field is not None:
            self.sections[-1][self.field] += data


def words(text):
    return " ".join(text.split())


def check_print(page_path, text_path, count):
    with open(page_path, encoding="utf-8") as f:
        reader = SectionReader()
        reader.feed(f.read())
    sections = reader.sections
    if len(sections) != count:
        problem("%d stock sections in the page, expected %d" % (len(sections), count))
    with open(text_path, encoding="utf-8") as f:
        pages = f.read().split("\f")
    if pages and not pages[-1].strip():
        pages.pop()
    # Where each heading lies: (page index, offset), found once in the print.
    places = []
    for s in sections:
        heading = re.compile(r"^\s*" + r"\s+".join(map(re.escape, s["name"].split())) +
                             r"\s+" + re.escape(words(s["record"])) + r"\s*$", re.MULTILINE)
        found = [(n, m.start()) for n, text in enumerate(pages) for m in heading.finditer(text)]
        if len(found) != 1:
            problem("the heading %r %s is printed %d times" % (s["name"], s["record"],
                                                                len(found)))
            found.append((-1, -1))
        places.append(found[0])
    finish(text_path)
    # The part of each page that belongs to its sections; whatever is left
    # over after the first section must hold no piece of any section.
    covered = {}
    for i, (s, (n, start)) in enumerate(zip(sections, places)):
        later = [o for (m, o) in places if m == n and o > start]
        end = min(later) if later else len(pages[n])
        covered.setdefault(n, []).append((start, end))
        text = words(pages[n][start:end])
        parts = [("line of business", words(s["business"])),
                 ("recommendation", words(s["recommendation"])),
                 ("legend", "Weekly price"), ("legend", "5-week average"),
                 ("caption", words(s["caption"]))]
        for what, part in parts:
            if part and part not in text:
                problem("%s (page %d): its %s %r is not on the heading's page" %
                        (s["name"], n + 1, what, part))
        if not re.search(r"(?<![\w-])Cur(?!\w)", text.replace(words(s["caption"]), "")):
            problem("%s (page %d): its chart's Cur label is not on the heading's page" %
                    (s["name"], n + 1))
    # A part's heading (Market, Signals, Stocks) starts a page's text, never
    # ends it.
    for n, text in enumerate(pages):
        lines = [line.strip() for line in text.splitlines() if line.strip()]
        if lines and len(pages) > n + 1 and lines[-1] in map(words, reader.headings):
            problem("page %d ends with the heading %r, apart from what it heads" %
                    (n + 1, lines[-1]))
    # Before the first heading lies the rest of the report; on every later
    # page, whatever no section covers is a piece split off a section.
    first = min(n for n, _ in places) if places else 0
    for n in range(first + 1, len(pages)):
        rest = pages[n]
        for start, end in sorted(covered.get(n, []), reverse=True):
            rest = rest[:start] + rest[end:]
        if rest.strip():
            problem("page %d holds a piece of a section apart from its heading: %r" %
                    (n + 1, words(rest)[:120]))
    finish(text_path)
    print(first + 1)



def sections_of(text):
    """The stock sections of a page's source: (id, text)."""
    starts = [m.start() for m in re.finditer(r'<article class="stock" id="', text)]
    return [(re.match(r'<article class="stock" id="([^"]*)"', text[a:]).group(1),
             text[a:text.index("</article>", a)]) for a in starts]


def run_average(p, week):
    """The 5-week average the run of `week` formed (p[1] is slot 1)."""
    total = single(p[week + 1] + 0.0)
    for slot in range(week + 2, week + 6):
        total = single(p[slot] + total)
    current = single(total - p[week + 5] + p[week])
    average = single(current / 5)
    return single(math.floor(average * 100 + 0.5) / 100)


def check_chart(page_path, market_path):
    with open(page_path, encoding="utf-8") as f:
        text = f.read()
    with open(market_path, "rb") as f:
        data = f.read()
    sections = sections_of(text)
    if not sections:
        problem("no stock sections")
    for ident, section in sections:
        n = int(ident.split("-")[1])
        p = [0.0] + decode(data[(n - 1) * RECORD:n * RECORD]).prices
        labels = [(float(y), float(v.replace("\u2212", "-"))) for y, v in re.findall(
            r'<text x="[-0-9.]+" y="([-0-9.]+)" dy="3">([^<]*)</text>', section)]
        if len(labels) < 2:
            problem("%s: %d scale labels" % (ident, len(labels)))
            continue
        (y0, v0), (y1, v1) = labels[0], labels[-1]

        def y_of(value):
            return y0 + (value - v0) * (y1 - y0) / (v1 - v0)
        marks = re.search(r'<path class="price" d="([^"]*)"', section).group(1)
        marks = [(float(x), float(y) + 2) for x, y in re.findall(r"M([-0-9.]+) ([-0-9.]+)v4",
                                                                 marks)]
        points = re.search(r'<polyline class="average" points="([^"]*)"', section).group(1)
        points = [tuple(map(float, point.split(","))) for point in points.split()]
        if len(marks) != 40 or len(points) != 36:
            problem("%s: %d price marks and %d average points" % (ident, len(marks), len(points)))
            continue
        steps = {round(b[0] - a[0], 6) for a, b in zip(marks, marks[1:])}
        if len(steps) != 1 or steps.pop() <= 0:
            problem("%s: the weeks are not evenly spaced: %r" % (ident, [x for x, _ in marks]))
        for k, (x, y) in enumerate(marks):
            week = 40 - k
            if abs(y - y_of(p[week])) > 0.02:
                problem("%s: the price of week %d (%r) drawn at y %r, not %r" %
                        (ident, week, p[week], y, y_of(p[week])))
        for k, (x, y) in enumerate(points):
            week = 36 - k
            average = run_average(p, week)
            if x != marks[40 - week][0]:
                problem("%s: the average of week %d at x %r, its price at %r" %
                        (ident, week, x, marks[40 - week][0]))
            if abs(y - y_of(average)) > 0.02:
                problem("%s: the average of week %d (%r) drawn at y %r, not %r" %
                        (ident, week, average, y, y_of(average)))
    finish(page_path)


def check_axis(page_path, labels):
    with open(page_path, encoding="utf-8") as f:
        text = f.read()
    frame = re.search(r'<g id="chart-frame">(.*?)</g>', text, re.S)
    shown = re.findall(r'<text class="week"[^>]*>([^<]*)</text>', frame.group(1)) if frame else []
    if shown != labels:
        problem("the axis reads %r, not %r" % (shown, labels))
    finish(page_path)


def check_heading(page_path, heading, warning):
    with open(page_path, encoding="utf-8") as f:
        text = f.read()
    header = text[text.index("<header>"):text.index("</header>")]
    if '<p class="week">' + html.escape(heading, quote=False) + "</p>" not in header:
        problem("the heading does not name the week as %r: %r" % (heading, header))
    week = re.match(r"Week ending (\S+),", heading)
    if not week or "<h1>BELVARO: the week ending " + week.group(1) + "</h1>" not in header:
        problem("the page's h1 does not name the week of %r" % heading)
    shown = re.search(r'<p class="warning">(.*?)</p>', header, re.S)
    if warning is None and shown:
        problem("a warning where none is due: " + shown.group(1))
    if warning is not None:
        words = re.sub(r"<[^>]*>", "", shown.group(1)) if shown else ""
        if not shown or warning.replace("`", "").lower() not in html.unescape(words).lower():
            problem("the warning %r is not on the page: %r" % (warning, shown and shown.group(1)))
    finish(page_path)


def check_text(page_path, ident, heading, expected):
    with open(page_path, encoding="utf-8") as f:
        text = f.read()
    section = dict(sections_of(text)).get(ident, "")
    shown = re.search(r"<tr><th>" + re.escape(heading) + r'</th><td class="n">([^<]*)</td>',
                      section)
    if not shown or shown.group(1) != expected:
        problem("%s's %s reads %r, not %r" % (ident, heading, shown and shown.group(1), expected))
    finish(page_path)


def check_fit(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    fit = re.search(r'<pre id="fit">([^<]*)</pre>', text)
    if not fit:
        problem("the fit script left no result")
        finish(path)
    result = json.loads(html.unescape(fit.group(1)))
    if result["cells"] == 0:
        problem("no cell of the signals table measured")
    for cell in result["cut"]:
        problem("at %d pixels a cell reaches to %s: %r" % (result["width"], cell[0], cell[1]))
    finish(path)

def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "html":
        check_html(args[0])
    elif command == "dom":
        check_dom(args[0], int(args[1]), args[2:])
    elif command == "signals":
        check_signals(args[0], args[1])
    elif command == "net":
        check_net(args[0])
    elif command == "console":
        check_console(args[0])
    elif command == "png":
        check_png(args[0], int(args[1]))
    elif command == "chart":
        check_chart(args[0], args[1])
    elif command == "axis":
        check_axis(args[0], args[1:])
    elif command == "heading":
        check_heading(args[0], args[1], args[2] if len(args) > 2 else None)
    elif command == "text":
        check_text(args[0], args[1], args[2], args[3])
    elif command == "fit":
        check_fit(args[0])
    elif command == "print":
        check_print(args[0], args[1], int(args[2]))
    else:
        print("report_check: unknown command " + command, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
