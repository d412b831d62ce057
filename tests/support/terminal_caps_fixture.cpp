/*
 * Sets the capabilities of a 256-colour terminal by hand; members not named here keep the defaults
 * of TerminalCaps.
 */
#include "tests/support/terminal_caps_fixture.h"

namespace blv {

TerminalCaps ansiTerminalCaps() {
  TerminalCaps caps;
  caps.addressable = true;
  caps.colours = 256;
  caps.bold = caps.blink = caps.reverse = true;
  caps.backgroundErase = true;
  caps.scrollRegion = true;
  caps.hideCursor = "\x1b[?25l";
  caps.showCursor = "\x1b[?25h";
  return caps;
}

}  // namespace blv
