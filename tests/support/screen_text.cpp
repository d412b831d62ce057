/*
 * Turns Screen cells into text, as raw character codes or as UTF-8; the trimmed and whole-screen
 * forms build on the full rows.
 */
#include "tests/support/screen_text.h"

#include "core/code_page.h"

namespace blv {

// Cuts spaces alone, so cells of code 0 at the end of a row stay in the byte form.
std::string trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

std::string rowText(const Screen& screen, int r) {
  std::string text;
  for (int c = 1; c <= screen.columns(); ++c)
    text.push_back(static_cast<char>(screen.cell(r, c).code));
  return text;
}

std::string rowOf(const Screen& screen, int r) {
  return trimmed(rowText(screen, r));
}

std::string rowUtf8(const Screen& screen, int r) {
  std::string text;
  // One code may become several bytes, so a position in this text is not a column.
  for (int c = 1; c <= screen.columns(); ++c) text += cp437Utf8(screen.cell(r, c).code);
  return text;
}

std::string utf8RowOf(const Screen& screen, int r) {
  return trimmed(rowUtf8(screen, r));
}

Rows utf8Rows(const Screen& screen) {
  Rows rows;
  for (int r = 1; r <= screen.rows(); ++r) rows.push_back(utf8RowOf(screen, r));
  return rows;
}

std::string screenText(const Screen& screen) {
  std::string text;
  for (int r = 1; r <= screen.rows(); ++r) text += rowOf(screen, r) + "\n";
  return text;
}

}  // namespace blv
