#include "tests/support/screen_text.h"

namespace blv {

std::string trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

std::string rowOf(const Screen& screen, int r) {
  return trimmed(screen.rowText(r));
}

std::string utf8RowOf(const Screen& screen, int r) {
  return trimmed(screen.rowUtf8(r));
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
