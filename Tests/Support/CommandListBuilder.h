// Builds event command lists for interpreter tests: each command is its
// code, its further int arguments, its indent and its strings, as the data
// files store them. Indents follow In() and Out(), so a script reads like
// the nested list it stands for:
//
//   CommandListBuilder list;
//   list.Add(179, {3}).In().Add(121, {2000000, 1, 0, 0x10C}).Out().Add(498);
//
// The list is written in the stored form (the command count, then each
// command through WriteCommand) and read back through the runtime's reader,
// so the interpreter runs exactly what a data file would give it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Data/EventData.h"
#include "Support/EventWriter.h"

namespace testsupport {

class CommandListBuilder {
 public:
  // Appends a command at the current indent: `code` becomes argument 0.
  CommandListBuilder& Add(std::int32_t code, std::vector<std::int32_t> arguments = {},
                          std::vector<std::string> strings = {});
  // Appends a command at the given indent; the current indent stays.
  CommandListBuilder& AddAt(std::int8_t indent, std::int32_t code, std::vector<std::int32_t> arguments = {},
                            std::vector<std::string> strings = {});
  // The following commands one level deeper, or one level back.
  CommandListBuilder& In();
  CommandListBuilder& Out();

  std::int8_t Indent() const { return indent_; }
  std::size_t Size() const { return commands_.size(); }
  const std::vector<CommandSpec>& Specs() const { return commands_; }

  // The stored form: int32 count, then the commands. Unless the last command
  // already is the end marker (code -1), one is appended at indent 0.
  std::vector<std::uint8_t> Bytes() const;
  // The stored form read back with the runtime's command reader.
  std::vector<GameRuntime::EventCommand> Build() const;

 private:
  std::vector<CommandSpec> commands_;
  std::int8_t indent_ = 0;
};

}  // namespace testsupport
