// Fuzz target of the type-ahead hand-over (term/type_ahead): any text as the
// value of BELVARO_TYPE_AHEAD that a program finds at its start, and any
// bytes as the keys a program hands over.
//
// Promises checked:
// - a text is read as bytes exactly when it is an even number of hex digits
//   (either case), at most two for each of TYPE_AHEAD_LIMIT bytes, and then
//   the bytes' own hex text is the text in lowercase;
// - the bytes handed over are the bytes taken (the first TYPE_AHEAD_LIMIT);
// - taking the type-ahead removes the variable, whatever its value was, and
//   a malformed value gives no bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "term/type_ahead.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string lowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace blv;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  bool wellFormed = input.size() % 2 == 0 && input.size() <= 2 * TYPE_AHEAD_LIMIT;
  for (char c : input) wellFormed = wellFormed && isHexDigit(c);
  const std::optional<std::string> bytes = decodeTypeAhead(input);
  FUZZ_CHECK(bytes.has_value() == wellFormed);
  if (bytes) {
    FUZZ_CHECK(bytes->size() * 2 == input.size());
    FUZZ_CHECK(encodeTypeAhead(*bytes) == lowerCase(input));
  }

  const std::string_view kept = input.substr(0, TYPE_AHEAD_LIMIT);
  const std::string text = encodeTypeAhead(input);
  FUZZ_CHECK(text.size() == 2 * kept.size());
  FUZZ_CHECK(decodeTypeAhead(text) == std::string(kept));

  passTypeAhead(input);
  FUZZ_CHECK((std::getenv(TYPE_AHEAD_VARIABLE) != nullptr) == !input.empty());
  FUZZ_CHECK(takeTypeAhead() == kept);
  FUZZ_CHECK(std::getenv(TYPE_AHEAD_VARIABLE) == nullptr);

  // The input as the variable's value, as another program (or a user) set it;
  // an environment value ends at its first zero byte.
  const std::string value(input.substr(0, input.find('\0')));
  ::setenv(TYPE_AHEAD_VARIABLE, value.c_str(), 1);
  FUZZ_CHECK(takeTypeAhead() == decodeTypeAhead(value).value_or(""));
  FUZZ_CHECK(std::getenv(TYPE_AHEAD_VARIABLE) == nullptr);
  return 0;
}
