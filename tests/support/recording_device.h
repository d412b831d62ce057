// The scripted device that keeps what a program showed, for tests of whole
// program runs: the transcript of everything printed, the Screen as last
// shown, its rows at every key wait, the Screens at every pause. A test's
// hooks run before a given key is handed out, before every key, and at pauses
// (to change MARKET.DAT or the device under the program's feet).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "screen/screen.h"
#include "tests/support/screen_text.h"
#include "tests/support/scripted_device.h"

namespace blv {

class RecordingDevice : public ScriptedDevice {
 public:
  void present(const Screen& screen, bool showCursor) override;
  std::string waitKey() override;
  void pause(std::chrono::milliseconds length) override;
  void printed(std::int64_t row, int column, std::string_view codes, bool endsLine) override;

  // How often text occurs in the transcript.
  int count(std::string_view text) const;
  // The rows at the first key wait where a row equals `row`; none if never.
  Rows screenWhenShowing(const std::string& row) const;

  // Lines end in '\n' where the Console started a new one.
  std::string transcript;
  Screen lastShown;
  // UTF-8 rows, trailing blanks cut, as shown at each key wait.
  std::vector<Rows> atKeys;
  std::vector<Screen> atPauses;
  int handedOut = 0;                               // keys handed out so far
  std::map<int, std::function<void()>> beforeKey;  // by key number, from 1
  std::function<void()> beforeEveryKey;
  std::function<void()> onPause;
};

}  // namespace blv
