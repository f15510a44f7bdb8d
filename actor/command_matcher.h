// The command matcher: whether a named command of an actor type's command
// table (actor/command.h) is present in a player's input history, leaving
// consumed marks on the input object for its buttons when it is.
#pragma once

#include <string_view>

class CCommand;
class CInput;

// Whether the command `name` of `table` is present in the history of player
// 0 or 1 of `input` (the mirrored history when `mirrored`, for an actor that
// faces the other way); records its buttons as consumed when it is. An
// unknown name or another player: false, nothing recorded.
bool matchCommand(CInput& input, std::string_view name, const CCommand& table, int player, bool mirrored);
