/*
 * Keeps copies of what a program showed while the scripted base supplies the keys. A key wait
 * stores the rows last presented first, then runs the hooks, then takes the key, so what a hook
 * changes is not in that wait's rows.
 */
#include "tests/support/recording_device.h"

namespace blv {

void RecordingDevice::present(const Screen& screen, bool showCursor) {
  ScriptedDevice::present(screen, showCursor);
  lastShown = screen;
}

std::string RecordingDevice::waitKey() {
  atKeys.push_back(utf8Rows(lastShown));
  ++handedOut;
  if (beforeEveryKey) beforeEveryKey();
  // handedOut has already been raised, so the first wait finds the hook stored under 1.
  if (auto hook = beforeKey.find(handedOut); hook != beforeKey.end()) hook->second();
  return ScriptedDevice::waitKey();
}

void RecordingDevice::pause(std::chrono::milliseconds length) {
  ScriptedDevice::pause(length);
  atPauses.push_back(lastShown);
  if (onPause) onPause();
}

void RecordingDevice::printed(std::int64_t, int, std::string_view codes, bool endsLine) {
  transcript += codes;
  if (endsLine) transcript.push_back('\n');
}

int RecordingDevice::count(std::string_view text) const {
  int n = 0;
  // Going on one place after a hit counts overlaps: "aa" occurs twice in "aaa".
  for (auto at = transcript.find(text); at != std::string::npos; at = transcript.find(text, at + 1))
    ++n;
  return n;
}

Rows RecordingDevice::screenWhenShowing(const std::string& row) const {
  for (const Rows& rows : atKeys)
    for (const std::string& r : rows)
      if (r == row) return rows;
  return {};
}

}  // namespace blv
