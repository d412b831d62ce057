/*
 * Plays the keyboard from a queue, first in, first out, and answers from the test's lists what can
 * be shown.
 */
#include "tests/support/scripted_device.h"

#include "core/runtime_error.h"

namespace blv {

ScriptedDevice::ScriptedDevice(std::vector<std::string> keys) : keys_(keys.begin(), keys.end()) {}

void ScriptedDevice::type(const std::string& text) {
  for (char c : text) keys_.emplace_back(1, c);
}

void ScriptedDevice::key(const std::string& key) {
  keys_.push_back(key);
}

void ScriptedDevice::typeLine(const std::string& line) {
  type(line);
  keys_.emplace_back("\r");
}

void ScriptedDevice::present(const Screen&, bool) {
  ++presents_;
}

std::string ScriptedDevice::waitKey() {
  // Tested before front(), which must not be called on an empty queue.
  if (keys_.empty()) raiseRuntimeError(ErrorNumber::INPUT_PAST_END);
  std::string key = keys_.front();
  keys_.pop_front();
  return key;
}

bool ScriptedDevice::canShowGrid(int rows, int columns) const {
  for (const auto& [r, c] : grids_)
    if (r == rows && c == columns) return true;
  return false;
}

bool ScriptedDevice::canShowMode(std::int16_t mode, int rows, int columns) const {
  // Until acceptModes is called the mode number is ignored and the grid decides; afterwards an
  // empty list refuses every mode.
  if (!modesChosen_) return canShowGrid(rows, columns);
  for (std::int16_t accepted : modes_)
    if (accepted == mode) return true;
  return false;
}

}  // namespace blv
