// CInput (engine/input.h): the per-frame input update, with the link-less
// stand-in for the extension's key link, the histories, consumed marks and
// key configurations.
#include "engine/input.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/extension.h"
#include "platform/kit/keys.h"

namespace {

// The keyboard keys the engine assigns in the kit's pad-key table: the pad-1
// directions and every pad-2 bit. The pad-1 buttons keep the kit's own keys
// (Z X C A S D Q W for 0x10 to 0x800, Escape 0x1000, Space 0x2000); Escape
// ends the process before any pad is read.
struct padKey {
  uint32_t bit;
  int key;
};
constexpr padKey kPad1Directions[] = {
    {0x1, kit::kKeyDown}, {0x2, kit::kKeyLeft}, {0x4, kit::kKeyRight}, {0x8, kit::kKeyUp},
};
constexpr padKey kPad2Keys[] = {
    {0x1, kit::kKeyNumpad2}, {0x2, kit::kKeyNumpad4},    {0x4, kit::kKeyNumpad6},    {0x8, kit::kKeyNumpad8},
    {0x10, kit::kKeyPeriod}, {0x20, kit::kKeySlash},     {0x40, kit::kKeyBackslash}, {0x80, kit::kKeySemicolon},
    {0x100, kit::kKeyColon}, {0x200, kit::kKeyRBracket},
};

// The link as the update sees it when no network subsystem gives one: never
// synchronising, no player index, so every frame reads local input.
class noKeyLink final : public IKeyLink {
 public:
  bool keySync() override { return false; }
  int32_t playerIndex() override { return -1; }
  bool sendKey(uint32_t) override { return false; }
  bool getKey(uint32_t&, uint32_t&) override { return false; }
};

// The extension's link (created by this call on the first frame), or the
// link-less stand-in.
IKeyLink& currentKeyLink() {
  static noKeyLink none;
  IKeyLink* link = extension().keyLink ? extension().keyLink() : nullptr;
  return link ? *link : none;
}

// Marks per player: a frame sees at most a few commands matched; the
// reservation keeps recording and clearing allocation-free.
constexpr std::size_t kMarkReserve = 32;

}  // namespace

CInput::CInput() {
  for (int p = 0; p < 2; ++p) {
    history_[p].set_capacity(kHistoryLength);
    mirrored_[p].set_capacity(kHistoryLength);
    history_[p].assign(kHistoryLength, 0u);
    mirrored_[p].assign(kHistoryLength, 0u);
    consumed_[p].reserve(kMarkReserve);
  }
  kit::resetTextInput();
  for (const padKey& k : kPad1Directions) kit::setPadKeyAssignment(1, k.bit, k.key, -1, -1, -1);
  for (const padKey& k : kPad2Keys) kit::setPadKeyAssignment(2, k.bit, k.key, -1, -1, -1);
}

uint32_t CInput::mirrorWord(uint32_t word) {
  if (word & 0x4u) return (word & ~0x4u) | 0x2u;
  if (word & 0x2u) return (word & ~0x2u) | 0x4u;
  return word;
}

uint32_t CInput::translateKeys(int player, uint32_t word) const {
  if (player < 0 || player > 1) return word;
  uint32_t r = word;
  for (const auto& [key, value] : keyConfig_[player])
    if (word & key) r = (r & ~key) | value;
  return r;
}

void CInput::applyConsumed() {
  for (int p = 0; p < 2; ++p) {
    for (const consumedMark& mark : consumed_[p]) {
      for (int i = mark.index; i < kHistoryLength; ++i) {
        history_[p][i] |= mark.mask;
        mirrored_[p][i] |= mark.mask;
      }
    }
    consumed_[p].clear();
  }
}

void CInput::markConsumed(int player, buttonType button, int32_t index) {
  auto& marks = consumed_[player];
  for (consumedMark& mark : marks) {
    if (mark.mask == button) {
      if (mark.index < index) mark.index = index;  // the larger index stays
      return;
    }
  }
  marks.push_back({button, index});
}

void CInput::pushWords(uint32_t word0, uint32_t word1) {
  history_[0].push_front(word0);
  history_[1].push_front(word1);
  mirrored_[0].push_front(mirrorWord(word0));
  mirrored_[1].push_front(mirrorWord(word1));
}

uint32_t CInput::localWord0() const {
  return translateKeys(0, static_cast<uint32_t>(kit::getPadState(1))) | static_cast<uint32_t>(kit::getPadKeys(1));
}

void CInput::exchangeWithPeer(IKeyLink& link, uint32_t& word0, uint32_t& word1) {
  word0 = 0;
  word1 = 0;
  for (;;) {
    const int32_t p = link.playerIndex();
    if (p != 0 && p != 1) return;  // dropped before the pair came: no input this frame
    uint32_t local = 0;
    uint32_t remote = 0;
    if (link.getKey(local, remote)) {
      (p == 0 ? word0 : word1) = local;
      (p == 0 ? word1 : word0) = remote;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A window closed now takes effect at the main loop's next message
    // processing, after the wait.
    kit::processMessages();
  }
}

void CInput::update() {
  applyConsumed();

  kit::getKeyboardState(keys_);
  if (keys_[kit::kKeyEscape]) std::exit(0);

  IKeyLink& link = currentKeyLink();

  // The local player always plays with the pad-1 inputs and player 0's key
  // configuration, whichever index the link gave it.
  const uint32_t own = localWord0();
  uint32_t word0 = own;
  uint32_t word1 = 0;
  if (link.sendKey(own)) {
    exchangeWithPeer(link, word0, word1);
  } else {
    const uint32_t pad2 = static_cast<uint32_t>(kit::getPadState(2));
    word1 = translateKeys(1, pad2);
    // A translated joypad-2 word hides the pad-2 keyboard keys for the frame.
    if (word1 == 0) word1 = pad2 | static_cast<uint32_t>(kit::getPadKeys(2));
  }
  pushWords(word0, word1);
}

int32_t CInput::getInputSingle(int32_t index, bool pad_only) const {
  if (index < 0 || index > 15) return 0;
  const int pad = (index + 1) | (pad_only ? 0 : kit::kPadMergeKeys);
  const uint32_t word = static_cast<uint32_t>(kit::getPadState(pad));
  for (uint32_t bit = 0x10; bit != 0; bit <<= 1)
    if (word & bit) return static_cast<int32_t>(bit);
  return 0;
}

void CInput::setKeyConfig(int32_t player, int32_t key, int32_t value) {
  if (player < 0 || player > 1) return;
  const uint32_t k = static_cast<uint32_t>(key);
  const uint32_t v = static_cast<uint32_t>(value);
  auto& table = keyConfig_[player];
  bool found = false;
  for (auto& entry : table) {
    if (entry.first == k) {
      entry.second = v;
      found = true;
      break;
    }
  }
  if (!found) table.emplace_back(k, v);
  // The recorded words are already translated; the changed table acts on
  // them a second time, as it would have had it been in place all along.
  for (uint32_t& w : history_[player]) w = translateKeys(player, w);
  for (uint32_t& w : mirrored_[player]) w = translateKeys(player, w);
}
