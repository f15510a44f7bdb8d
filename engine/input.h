// The input object: one input word per player and frame for two players,
// built from the joypads and the keyboard keys assigned to them, and kept as
// the last 120 words of each player (index 0 the newest) in which the actor
// subsystem's command matcher (actor/command_matcher.h) looks for commands.
// Each player also has the same history mirrored (left and right swapped) for
// actors that face the other way, the consumed marks the matcher leaves, and
// a key configuration that translates joypad bits.
//
// Input words: 0x1 down, 0x2 left, 0x4 right, 0x8 up, 0x10 and up buttons.
//
// Nothing here allocates per frame: the rings are fixed at 120 words, and the
// consumed marks and key configurations are small flat tables whose storage
// is reserved up front (clearing keeps it).
#pragma once

#include <boost/circular_buffer.hpp>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/kit.h"

namespace xtal { struct Value; }

class IKeyLink;

class CInput {
 public:
  // One button of a command's button list: a mask of input-word bits; a
  // button is seen in a frame when the frame's word shares a bit with it.
  enum buttonType : uint32_t {};

  static constexpr int kHistoryLength = 120;
  using history = boost::circular_buffer<uint32_t>;

  // Zero-filled rings, empty tables, the kit's text-input reset, then the
  // fourteen keyboard-to-pad assignments (pad-1 directions, pad-2 bits).
  CInput();

  // Once per frame: consumed marks, Escape (ends the process with exit code
  // 0), the network link, both players' words, the pushes.
  void update();

  // The key configuration of one player applied to one word: every entry
  // whose key shares a bit with the untranslated word replaces the key's bits
  // by its value, in the table's (insertion) order.
  uint32_t translateKeys(int player, uint32_t word) const;

  // ORs each consumed mark into its player's two rings from the mark's index
  // to the oldest word, then empties the marks.
  void applyConsumed();

  // The lowest button bit (0x10 upwards) held on pad index + 1, with its
  // keyboard keys unless pad_only; 0 when none, or for an index outside 0..15.
  int32_t getInputSingle(int32_t index, bool pad_only) const;

  // Sets key -> value in a player's key configuration and re-translates that
  // player's recorded words with the changed table. Players other than 0
  // and 1: nothing.
  void setKeyConfig(int32_t player, int32_t key, int32_t value);

  // Defines the script methods on the class object (run once by the runtime
  // when the class is first requested); in engine/script_api.cpp.
  static void bind(xtal::Value cls);

  // Pushes one frame's words: each into its player's history, and mirrored
  // into the mirrored history.
  void pushWords(uint32_t word0, uint32_t word1);

  static uint32_t mirrorWord(uint32_t word);

  const history& getHistory(int player) const { return history_[player]; }
  const history& getMirroredHistory(int player) const { return mirrored_[player]; }

  struct consumedMark {
    uint32_t mask;
    int32_t index;
  };
  const std::vector<consumedMark>& consumedMarks(int player) const { return consumed_[player]; }

  // Records that `button` was consumed at history index `index` (player 0 or
  // 1): the next update's applyConsumed marks it from there to the oldest
  // word. A button already marked this frame keeps the larger index.
  void markConsumed(int player, buttonType button, int32_t index);

 private:
  uint32_t localWord0() const;
  void exchangeWithPeer(IKeyLink& link, uint32_t& word0, uint32_t& word1);

  history history_[2];
  history mirrored_[2];
  std::vector<consumedMark> consumed_[2];
  std::vector<std::pair<uint32_t, uint32_t>> keyConfig_[2];
  kit::KeyState keys_{};
};
