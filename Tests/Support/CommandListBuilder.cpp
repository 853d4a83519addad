/*
 * Collects commands in a vector while a running indent marks the nesting, then turns them into
 * stored bytes or into the runtime's own command objects. Build goes through Bytes, so both share
 * one end-marker rule and one stored form.
 */
#include "Support/CommandListBuilder.h"

#include <gtest/gtest.h>

#include <utility>

#include "Runtime/Data/DataFile.h"

namespace testsupport {

CommandListBuilder& CommandListBuilder::Add(std::int32_t code, std::vector<std::int32_t> arguments,
                                            std::vector<std::string> strings) {
  return AddAt(indent_, code, std::move(arguments), std::move(strings));
}

// The code is put in front of the arguments, so a code with four arguments makes a command of
// five.
CommandListBuilder& CommandListBuilder::AddAt(std::int8_t indent, std::int32_t code,
                                              std::vector<std::int32_t> arguments, std::vector<std::string> strings) {
  CommandSpec command;
  command.args.assign(1, code);
  command.args.insert(command.args.end(), arguments.begin(), arguments.end());
  command.indent = indent;
  command.strings = std::move(strings);
  commands_.push_back(std::move(command));
  return *this;
}

CommandListBuilder& CommandListBuilder::In() {
  ++indent_;
  return *this;
}

// There is no lower bound, so each Out needs an earlier In to keep the indent from going below 0.
CommandListBuilder& CommandListBuilder::Out() {
  --indent_;
  return *this;
}

std::vector<std::uint8_t> CommandListBuilder::Bytes() const {
  // Works on a copy: the end marker never enters commands_, and more commands can be added after a
  // call. An empty builder yields a count of 1 and the marker alone.
  std::vector<CommandSpec> commands = commands_;
  if (commands.empty() || commands.back().args.empty() || commands.back().args[0] != -1) {
    CommandSpec end;
    end.args = {-1};
    commands.push_back(end);
  }
  ByteWriter out;
  out.I32(static_cast<std::int32_t>(commands.size()));
  for (const CommandSpec& command : commands) WriteCommand(out, command);
  return out.Data();
}

std::vector<GameRuntime::EventCommand> CommandListBuilder::Build() const {
  const std::vector<std::uint8_t> bytes = Bytes();
  GameRuntime::DataFileCursor cursor(bytes.data(), bytes.size(), true);
  const std::int32_t count = cursor.ReadInt32();
  std::vector<GameRuntime::EventCommand> list(static_cast<std::size_t>(count));
  for (GameRuntime::EventCommand& command : list) {
    const bool read = command.Read(cursor);
    EXPECT_TRUE(read) << "a built command list must read back whole";
  }
  // Bytes left over would mean that writer and reader disagree on the layout. The check does not
  // stop the test, and the list is returned either way.
  EXPECT_EQ(cursor.Remaining(), 0u);
  return list;
}

}  // namespace testsupport
