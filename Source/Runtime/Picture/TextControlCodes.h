// Operations on the control sequences that the runtime keeps inside its
// texts: the byte 0x01, a length byte n (the sequence is n + 1 bytes long),
// a code byte and n - 2 argument bytes.
#pragma once

#include <string>

namespace GameRuntime {

// Brings a text stored by an older version up to date: those versions wrote
// the byte 0x01 and the code without the length byte, followed by the same
// argument bytes. Each such head of a known code gets its length byte; a
// text without 0x01 comes back unchanged.
std::string UpgradeControlCodes(const std::string& text);

}  // namespace GameRuntime
