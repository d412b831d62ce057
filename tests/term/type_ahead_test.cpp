/*
 * Checks the hex text that carries bytes through an environment variable: passing encodes and sets
 * it, taking decodes and removes it. The variable belongs to the whole process, so the order of
 * calls in the last test matters.
 */
#include "term/type_ahead.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace blv {
namespace {

TEST(TypeAhead, BytesTravelAsHexTextAndBack) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The last case states its length, 4, because a plain literal would end at its zero byte. Its
  // bytes 80 and ff must still give two digits each where char is signed.
  const Case cases[] = {
      {"", ""},
      {"E", "45"},
      {"A\r\x1b[A", "410d1b5b41"},
      {std::string("\0\x7f\x80\xff", 4), "007f80ff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encodeTypeAhead(c.bytes), c.text);
    EXPECT_EQ(decodeTypeAhead(c.text), std::optional<std::string>(c.bytes));
  }
}

TEST(TypeAhead, AMalformedTextGivesNoBytes) {
  // An even count of valid digits, so only the length can refuse it.
  const std::string tooLong(TYPE_AHEAD_LIMIT * 2 + 2, '4');
  const std::string texts[] = {"4", "4g", "xx", "41 42", "-1", tooLong};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 20));
    EXPECT_EQ(decodeTypeAhead(text), std::nullopt);
  }
  // The longest text that passes.
  EXPECT_EQ(decodeTypeAhead(std::string(TYPE_AHEAD_LIMIT * 2, '4')),
            std::optional<std::string>(std::string(TYPE_AHEAD_LIMIT, 'D')));
}

TEST(TypeAhead, MoreThanTheLimitPassesItsFirstBytes) {
  std::string bytes(TYPE_AHEAD_LIMIT, 'a');
  bytes += "bc";
  // Encoding cuts off "bc"; otherwise decoding would refuse the text as too long.
  const std::string text = encodeTypeAhead(bytes);
  EXPECT_EQ(decodeTypeAhead(text), std::optional<std::string>(std::string(TYPE_AHEAD_LIMIT, 'a')));
}

TEST(TypeAhead, TheVariableIsTakenOnceAndAMalformedOneIsDropped) {
  passTypeAhead("x\r");
  EXPECT_STREQ(std::getenv(TYPE_AHEAD_VARIABLE), "780d");
  EXPECT_EQ(takeTypeAhead(), "x\r");
  EXPECT_EQ(std::getenv(TYPE_AHEAD_VARIABLE), nullptr);
  EXPECT_EQ(takeTypeAhead(), "");

  ::setenv(TYPE_AHEAD_VARIABLE, "7", 1);
  EXPECT_EQ(takeTypeAhead(), "");
  EXPECT_EQ(std::getenv(TYPE_AHEAD_VARIABLE), nullptr);

  // Passing no bytes must also clear the "q" set before.
  passTypeAhead("q");
  passTypeAhead("");
  EXPECT_EQ(std::getenv(TYPE_AHEAD_VARIABLE), nullptr);
}

}  // namespace
}  // namespace blv
