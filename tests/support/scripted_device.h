// The scripted device of the tests: keys come from a list, pauses do not
// sleep, beeps are counted, and the text grids and display modes it can show
// are set by the test. It stands for the keyboard and the screen; the Screen
// itself is what the tests read.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "term/devices.h"

namespace blv {

// When the list runs out a key read raises error 62, as at the end of
// redirected input.
class ScriptedDevice : public Device {
 public:
  ScriptedDevice() = default;
  explicit ScriptedDevice(std::vector<std::string> keys);

  // Appends keys: each character of text becomes one key.
  void type(const std::string& text);
  // Appends one key (use for extended keys: std::string("\0H", 2)).
  void key(const std::string& key);
  // Appends the characters of the line, then Enter.
  void typeLine(const std::string& line);

  void present(const Screen& screen, bool showCursor) override;
  std::string waitKey() override;
  void beep() override { ++beeps_; }
  void pause(std::chrono::milliseconds length) override { pauses_.push_back(length); }
  void discardTypeAhead() override {}
  bool redirected() const override { return redirected_; }
  bool canShowGrid(int rows, int columns) const override;
  bool canShowMode(std::int16_t mode, int rows, int columns) const override;

  int beeps() const { return beeps_; }
  int presents() const { return presents_; }
  std::size_t keysLeft() const { return keys_.size(); }
  const std::vector<std::chrono::milliseconds>& pauses() const { return pauses_; }
  void setRedirected(bool redirected) { redirected_ = redirected; }
  // The text grids (rows, columns) this device accepts; none by default.
  void acceptGrids(std::vector<std::pair<int, int>> grids) { grids_ = std::move(grids); }
  // The display modes this device accepts, whatever their grids; when set it
  // takes the place of the grids for modes.
  void acceptModes(std::vector<std::int16_t> modes) {
    modes_ = std::move(modes);
    modesChosen_ = true;
  }

 private:
  std::deque<std::string> keys_;
  std::vector<std::chrono::milliseconds> pauses_;
  std::vector<std::pair<int, int>> grids_;
  std::vector<std::int16_t> modes_;
  bool modesChosen_ = false;
  int beeps_ = 0;
  int presents_ = 0;
  bool redirected_ = false;
};

}  // namespace blv
