/*
 * Builds the text that HTML pages share: a document's opening with its style sheet, escaped text
 * and short SVG numbers. The append functions add to a string the caller owns, so a long page can
 * grow in one buffer; escaped and coordinate wrap them for use inside an expression.
 */
#include "cli/html_page.h"

#include <charconv>
#include <cmath>

namespace blv {

const std::string_view PAGE_STYLE =
    R"(body { font-family: system-ui, sans-serif; margin: 1rem auto; max-width: 60rem;
  padding: 0 0.75rem; color: #1a1a1a; background: #fff; line-height: 1.35; }
h1 { font-size: 1.5rem; margin: 0 0 0.25rem; }
h2 { font-size: 1.25rem; border-bottom: 1px solid #bbb; margin-top: 1.5rem; }
h3 { font-size: 1.1rem; margin: 0 0 0.25rem; }
.pc { white-space: pre-wrap; }
table { border-collapse: collapse; margin: 0.25rem 0; }
th, td { padding: 0.1rem 0.5rem; text-align: left; vertical-align: top; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
)";

// titleHtml goes in as it is, so plain text must be escaped first. Rules in styleAfter win over
// equally specific ones in PAGE_STYLE.
std::string pageStart(std::string_view titleHtml, std::string_view styleBefore,
                      std::string_view styleAfter) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  out += titleHtml;
  out += "</title>\n<style>";
  out += styleBefore;
  out += PAGE_STYLE;
  out += styleAfter;
  out += "</style>\n</head>\n<body>\n";
  return out;
}

void appendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
}

std::string escaped(std::string_view text) {
  std::string out;
  appendEscaped(out, text);
  return out;
}

void appendCoordinate(std::string& out, double value) {
  // In whole hundredths, as integers: the charts of a page hold many.
  const double hundredths = std::nearbyint(value * 100);
  // Negated so that NaN, which fails every comparison, is written as 0 too; the bound keeps the
  // cast below in range.
  if (!(std::fabs(hundredths) < 1e17)) {
    out += '0';
    return;
  }
  const auto whole = static_cast<long long>(hundredths);
  const unsigned long long size = static_cast<unsigned long long>(whole < 0 ? -whole : whole);
  char text[32];
  char* end = text;
  // The sign is written apart: -0.25 gives -25, and 25 / 100 alone would print 0 without its
  // minus.
  if (whole < 0) *end++ = '-';
  end = std::to_chars(end, text + sizeof text, size / 100).ptr;
  // 1250 becomes 12.5, its last zero dropped; 1205 becomes 12.05.
  if (const unsigned long long cents = size % 100; cents != 0) {
    *end++ = '.';
    *end++ = static_cast<char>('0' + cents / 10);
    if (cents % 10 != 0) *end++ = static_cast<char>('0' + cents % 10);
  }
  out.append(text, end);
}

std::string coordinate(double value) {
  std::string out;
  appendCoordinate(out, value);
  return out;
}
}  // namespace blv
