// matchCommand (actor/command_matcher.h): the search of a command's buttons
// and direction steps in a player's input history.
//
// Buttons are searched in the newest button_frame frames; the oldest frame in
// which a button was found (jmax) starts the search for the direction steps,
// newest step first, each earlier step in a strictly older frame, up to index
// button_frame + command_frame - 1. Windows that reach beyond the 120-frame
// history are clamped to it.
#include "actor/command_matcher.h"

#include <algorithm>
#include <cstdint>

#include "actor/command.h"
#include "engine/input.h"

namespace {

// Whether word w satisfies the direction step m.
inline bool satisfiesStep(uint32_t w, uint32_t m) {
  const uint32_t g = m & 0x7FFFFFFFu;
  if ((w & g) != g) return false;
  switch (m) {
    case 0: return (w & 0xFu) == 0;
    case 1:
    case 8: return (w & 0x6u) == 0;  // no left, no right
    case 2:
    case 4: return (w & 0x9u) == 0;  // no down, no up
    default: return true;
  }
}

}  // namespace

bool matchCommand(CInput& input, std::string_view name, const CCommand& table, int player, bool mirrored) {
  constexpr int kHistoryLength = CInput::kHistoryLength;
  if (player < 0 || player > 1) return false;
  const CInput::history& h = mirrored ? input.getMirroredHistory(player) : input.getHistory(player);
  const auto found = table.command_map.find(name);
  if (found == table.command_map.end()) return false;
  const CCommand::commandPreset& entry = found->second;

  const int32_t buttonFrame = entry.button_frame;
  int jmax = 0;
  for (const CInput::buttonType b : entry.button) {
    if (buttonFrame <= 0) return false;
    const int searchEnd = std::min<int32_t>(buttonFrame, kHistoryLength);
    int j = 0;
    while (j < searchEnd && (h[j] & b) == 0) ++j;
    if (j == searchEnd) return false;
    jmax = std::max(jmax, j);
    if (entry.trigger) {
      // An older frame, at most button_frame back, in which the button was up.
      const int upEnd = std::min<int32_t>(buttonFrame, kHistoryLength - 1);
      int k = j + 1;
      while (k <= upEnd && (h[k] & b) != 0) ++k;
      if (k > upEnd) return false;
    }
  }

  if (!entry.command.empty()) {
    const int64_t window = static_cast<int64_t>(entry.command_frame) + buttonFrame;
    const int count = static_cast<int>(std::min<int64_t>(window, kHistoryLength));
    if (jmax >= count) return false;
    std::size_t step = entry.command.size() - 1;
    int i = jmax;
    for (; i < count; ++i) {
      if (satisfiesStep(h[i], entry.command[step])) {
        if (step == 0) break;
        --step;
      }
    }
    if (i == count) return false;
  }

  for (const CInput::buttonType b : entry.button) input.markConsumed(player, b, jmax);
  return true;
}
