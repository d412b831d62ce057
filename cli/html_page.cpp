#include "cli/html_page.h"

#include <cstdio>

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

std::string coordinate(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

}  // namespace blv
