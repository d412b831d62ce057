// Number text, number reading and line entry of the console conventions:
// pure functions of texts and values. A LineEntry is the whole outcome of one
// typed line: when it is accepted, the field of its kind holds the value and
// the value fits that kind; otherwise nothing in it is taken.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace blv {

// The number text of a single: a blank or "-", then 7 significant digits
// rounded from the exact decimal value, in fixed or exponent form.
std::string numberText(float value);
// The number text of a 16-bit integer: a blank or "-", then its digits.
std::string numberText(std::int16_t value);

// The longest number text: sign, 7 digits, point, exponent E+nn.
constexpr std::size_t LONGEST_NUMBER_TEXT = 16;
// Writes the number text of a single into text (room for LONGEST_NUMBER_TEXT,
// all of which it may use) and returns its length: the text of numberText
// without a string.
std::size_t writeNumberText(float value, char* text);
// Writes the number text of a 16-bit integer the same way.
std::size_t writeNumberText(std::int16_t value, char* text);

// The shortest decimal text that reads back as the same single, in fixed or
// exponent form, whichever is shorter: "0.1" for 0.1f, "-0" for minus zero,
// "1e-45" for the smallest denormal, "9e+09"; "nan", "inf" and "-inf" for
// the values that are not finite. For a typed text of up to six significant
// digits it is that text's value, whatever its size.
std::string singleText(float value);
// The longest text singleText writes ("-1.1754942e-38").
constexpr std::size_t LONGEST_SINGLE_TEXT = 16;
// Writes singleText(value) into text (room for LONGEST_SINGLE_TEXT) and
// returns its length: the text without a string.
std::size_t writeSingleText(float value, char* text);

// The single a whole text stands for (as singleText writes it, any decimal
// or exponent form, "nan", "inf", "-inf"), or nothing with `error` saying
// why: "is not a number" or "does not fit a single".
std::optional<float> singleFromText(std::string_view text, std::string& error);

// The number the text begins with (blanks, tabs, CR and LF ignored anywhere;
// sign, digits, one point, exponent E or D; &H and &O whole numbers); 0 when
// the text does not begin with a number.
double numberFromText(std::string_view text);

// Reads a whole line as one number item of line input: nullopt when it is not
// a number or anything but blanks follows the number. An empty or blank line
// gives 0.
std::optional<double> numberItem(std::string_view text);

// The kinds of value that line input reads.
enum class LineKind { Text, Integer, Single };

// What one typed line gives for a kind. A refused line asks for the line
// again with "Redo from start"; an Overflow refusal prints "Overflow" first.
struct LineEntry {
  enum class Outcome { Accepted, RedoFromStart, Overflow };
  Outcome outcome = Outcome::RedoFromStart;
  std::string text;          // the value of an accepted line of kind Text
  std::int16_t integer = 0;  // of kind Integer: rounded half to even
  float single = 0;          // of kind Single
};

// Reads a typed line (without its Enter) as one item of the kind.
LineEntry lineEntry(std::string_view line, LineKind kind);

// The letters a to z turned into A to Z; every other character unchanged.
std::string upperCase(std::string_view text);
// A text of n blanks (none for n below 1).
std::string blanks(int n);

}  // namespace blv
