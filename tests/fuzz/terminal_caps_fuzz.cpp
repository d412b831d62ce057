// Fuzz target of the terminal capabilities (term/terminal_caps): any terminfo
// entry, since TERMINFO and TERM may name an entry of anyone's making. The
// input is the entry's capabilities, parts split by zero bytes (which no
// terminfo string holds): first the flags (bit 0 hc, 1 gn, 2 bce) and the
// number of colours as two bytes, little-endian; then the strings cup,
// civis, cnorm, acsc, smacs, rmacs, enacs, bold, blink, rev and csr, each at
// most 255 bytes. A string without its part is absent. The entry is written
// in terminfo's compiled form into a folder of this process's own, which
// TERMINFO names, and read through terminalCapsFor as the programs read it.
//
// Promises checked, for a locale with UTF-8 and one without:
// - the strings taken are the entry's with their padding ("$<5>") taken out;
// - the terminal is addressable exactly when it is neither hard-copy nor
//   generic and its cursor addressing has the ECMA-48 form Esc [ ... H;
// - the colours are the entry's when 8 or more, otherwise none;
// - the cursor can be hidden only when it can be shown again, and then both
//   strings are the entry's;
// - line drawing through the terminal's own set is used only without UTF-8,
//   with the set's enter and exit strings, when its map (acsc) holds every
//   character of a frame; the map is the entry's.
// Leaks are found by the sanitizers.
//
// Found (input in the corpus, mended in terminalCapsFor):
// - leak_hard_copy: terminfo refuses a hard-copy terminal but loads its
//   entry all the same; it was left in use and never freed.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/terminal_caps.h"
#include "tests/fuzz/fuzz_check.h"

// terminfo's names of the capabilities (boolnames, numnames, strnames) give
// their places in a compiled entry. term.h defines many short macros: it is
// included last.
#include <term.h>

namespace {

constexpr const char* TERM_NAME = "blvfuzz";
constexpr std::size_t LONGEST_STRING = 255;
constexpr const char* STRING_NAMES[] = {"cup",   "civis", "cnorm", "acsc", "smacs", "rmacs",
                                        "enacs", "bold",  "blink", "rev",  "csr"};
constexpr std::size_t STRINGS = std::size(STRING_NAMES);

struct Entry {
  bool hardCopy = false;
  bool generic = false;
  bool backgroundErase = false;
  int colours = -1;  // absent
  std::array<std::optional<std::string>, STRINGS> strings;
};

Entry entryOf(std::string_view input) {
  Entry entry;
  std::size_t part = 0;
  std::size_t start = 0;
  while (start <= input.size() && part <= STRINGS) {
    std::size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view text = input.substr(start, end - start);
    if (part == 0) {
      const auto flags = text.empty() ? 0 : static_cast<std::uint8_t>(text[0]);
      entry.hardCopy = (flags & 1) != 0;
      entry.generic = (flags & 2) != 0;
      entry.backgroundErase = (flags & 4) != 0;
      if (text.size() >= 3)
        entry.colours = static_cast<std::int16_t>(static_cast<std::uint8_t>(text[1]) |
                                                  static_cast<std::uint8_t>(text[2]) << 8);
    } else {
      entry.strings[part - 1] = std::string(text.substr(0, LONGEST_STRING));
    }
    ++part;
    start = end + 1;
  }
  return entry;
}

std::size_t indexOf(const char* const* names, std::string_view name) {
  for (std::size_t i = 0; names[i] != nullptr; ++i)
    if (name == names[i]) return i;
  std::fprintf(stderr, "terminfo has no capability %.*s\n", static_cast<int>(name.size()),
               name.data());
  std::abort();
}

void putShort(std::string& out, int value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// The entry in terminfo's compiled (legacy) form: header, names, booleans,
// numbers, string offsets and string table.
std::string compiled(const Entry& entry) {
  const std::string names = std::string(TERM_NAME) + "|terminal of the fuzz target";
  std::vector<char> booleans(indexOf(boolnames, "bce") + 1, 0);
  booleans[indexOf(boolnames, "hc")] = entry.hardCopy;
  booleans[indexOf(boolnames, "gn")] = entry.generic;
  booleans[indexOf(boolnames, "bce")] = entry.backgroundErase;
  std::vector<int> numbers(indexOf(numnames, "colors") + 1, -1);
  numbers[indexOf(numnames, "colors")] = entry.colours;
  std::size_t strings = 0;
  for (const char* name : STRING_NAMES) strings = std::max(strings, indexOf(strnames, name) + 1);
  std::vector<int> offsets(strings, -1);
  std::string table;
  for (std::size_t i = 0; i < STRINGS; ++i) {
    if (!entry.strings[i]) continue;
    offsets[indexOf(strnames, STRING_NAMES[i])] = static_cast<int>(table.size());
    table += *entry.strings[i];
    table.push_back('\0');
  }
  std::string out;
  putShort(out, 0432);
  putShort(out, static_cast<int>(names.size() + 1));
  putShort(out, static_cast<int>(booleans.size()));
  putShort(out, static_cast<int>(numbers.size()));
  putShort(out, static_cast<int>(offsets.size()));
  putShort(out, static_cast<int>(table.size()));
  out += names;
  out.push_back('\0');
  out.append(booleans.begin(), booleans.end());
  if (out.size() % 2 != 0) out.push_back('\0');
  for (int number : numbers) putShort(out, number);
  for (int offset : offsets) putShort(out, offset);
  return out + table;
}

// This process's own terminfo folder, named by TERMINFO from the first input
// on, and taken away at the end.
const std::filesystem::path& entryPath() {
  static const std::filesystem::path path = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "blvfuzz-terminfo-XXXXXX");
    if (::mkdtemp(folder.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    ::setenv("TERMINFO", folder.c_str(), 1);
    static const std::string removed = folder;
    std::atexit([] { std::filesystem::remove_all(removed); });
    std::filesystem::create_directory(std::filesystem::path(folder) / std::string(1, TERM_NAME[0]));
    return std::filesystem::path(folder) / std::string(1, TERM_NAME[0]) / TERM_NAME;
  }();
  return path;
}

// The string with padding ("$<" to the next ">") taken out.
std::string withoutPadding(const std::optional<std::string>& value) {
  if (!value) return "";
  const std::string& s = *value;
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s.compare(i, 2, "$<") == 0) {
      const std::size_t close = s.find('>', i + 2);
      if (close != std::string::npos) {
        i = close + 1;
        continue;
      }
    }
    out.push_back(s[i++]);
  }
  return out;
}

void check(const Entry& entry, bool utf8) {
  const blv::TerminalCaps caps = blv::terminalCapsFor(TERM_NAME, utf8);
  auto string = [&](std::string_view name) {
    for (std::size_t i = 0; i < STRINGS; ++i)
      if (name == STRING_NAMES[i]) return withoutPadding(entry.strings[i]);
    std::abort();
  };
  FUZZ_CHECK(caps.utf8 == utf8);
  FUZZ_CHECK(caps.hideCursor.empty() == caps.showCursor.empty());
  if (entry.hardCopy || entry.generic) {
    // terminfo itself refuses such a terminal, or the caps do.
    FUZZ_CHECK(!caps.addressable);
    return;
  }
  const std::string cup = string("cup");
  FUZZ_CHECK(caps.addressable == (cup.starts_with("\x1b[") && cup.ends_with('H')));
  FUZZ_CHECK(caps.colours == (entry.colours >= 8 ? entry.colours : 0));
  FUZZ_CHECK(caps.bold == !string("bold").empty());
  FUZZ_CHECK(caps.blink == !string("blink").empty());
  FUZZ_CHECK(caps.reverse == !string("rev").empty());
  FUZZ_CHECK(caps.backgroundErase == entry.backgroundErase);
  FUZZ_CHECK(caps.scrollRegion == !string("csr").empty());
  const std::string hide = string("civis");
  const std::string show = string("cnorm");
  if (hide.empty() || show.empty()) {
    FUZZ_CHECK(caps.hideCursor.empty());
  } else {
    FUZZ_CHECK(caps.hideCursor == hide && caps.showCursor == show);
  }
  FUZZ_CHECK(caps.enableLineDrawing == string("enacs"));
  FUZZ_CHECK(caps.enterLineDrawing == string("smacs"));
  FUZZ_CHECK(caps.exitLineDrawing == string("rmacs"));

  std::array<char, 128> map{};
  const std::string acsc = string("acsc");
  const bool withSet =
      !utf8 && !acsc.empty() && !caps.enterLineDrawing.empty() && !caps.exitLineDrawing.empty();
  if (withSet) {
    for (std::size_t i = 0; i + 1 < acsc.size(); i += 2)
      if (static_cast<unsigned char>(acsc[i]) < 128)
        map[static_cast<unsigned char>(acsc[i])] = acsc[i + 1];
  }
  FUZZ_CHECK(caps.lineDrawingMap == map);
  bool frame = withSet;
  for (char c : std::string_view("qxlkmjtuvwn"))
    frame = frame && map[static_cast<unsigned char>(c)] != 0;
  FUZZ_CHECK(caps.lineDrawing == frame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Entry entry = entryOf(std::string_view(reinterpret_cast<const char*>(data), size));
  {
    std::ofstream out(entryPath(), std::ios::binary | std::ios::trunc);
    out << compiled(entry);
    if (!out.flush()) {
      std::perror("terminfo entry");
      std::abort();
    }
  }
  check(entry, true);
  check(entry, false);
  return 0;
}
