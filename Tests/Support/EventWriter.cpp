/*
 * Turns the specs into bytes by nesting: a page writes its route and then its commands, and a
 * command writes its own route when it has one. Counts come from the vectors unless an override is
 * set, and an override changes only the stored number, while the real elements are still written.
 */
#include "Support/EventWriter.h"

namespace testsupport {

void WriteRoute(ByteWriter& out, const RouteSpec& route) {
  for (int index : {1, 2, 3, 0, 4, 5}) out.U8(route.options[index]);
  out.I32(route.stepCount.value_or(static_cast<std::int32_t>(route.steps.size())));
  for (const RouteStepSpec& step : route.steps) {
    out.U8(step.code);
    out.U8(static_cast<std::uint8_t>(step.args.size()));
    for (std::int32_t arg : step.args) out.I32(arg);
    // The size counts the closing zero: "ab" gives 3 and empty text gives 1, so one byte can
    // describe at most 254 bytes of text.
    out.U8(static_cast<std::uint8_t>(step.text.size() + 1));
    out.Bytes(step.text).U8(0);
  }
}

void WriteCommand(ByteWriter& out, const CommandSpec& command) {
  out.U8(command.argCountByte.value_or(static_cast<std::uint8_t>(command.args.size())));
  for (std::int32_t arg : command.args) out.I32(arg);
  out.I8(command.indent);
  out.U8(command.stringCountByte.value_or(static_cast<std::uint8_t>(command.strings.size())));
  for (const std::string& text : command.strings) out.String(text);
  out.U8(command.routeFlagByte.value_or(command.route ? 1 : 0));
  if (command.route) WriteRoute(out, *command.route);
}

void WritePage(ByteWriter& out, const PageSpec& page) {
  out.U8(0x6F);  // page marker
  out.I32(page.graphicNumber);
  out.String(page.graphicFile);
  for (std::uint8_t value : page.display) out.U8(value);
  out.U8(page.startTrigger);
  // Conditions are stored by column, all flags before all left values before all right values, so
  // these three loops cannot be merged.
  for (const PageConditionSpec& condition : page.conditions) out.U8(condition.flags);
  for (const PageConditionSpec& condition : page.conditions) out.I32(condition.left);
  for (const PageConditionSpec& condition : page.conditions) out.I32(condition.right);
  WriteRoute(out, page.route);
  out.I32(page.commandCount.value_or(static_cast<std::int32_t>(page.commands.size())));
  for (const CommandSpec& command : page.commands) WriteCommand(out, command);
  out.I32(page.optionCount.value_or(static_cast<std::int32_t>(page.options.size())));
  for (std::uint8_t value : page.options) out.U8(value);
  out.U8(0x7A);  // page end
}

}  // namespace testsupport
