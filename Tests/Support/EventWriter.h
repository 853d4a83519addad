// Writes move routes, event commands and event pages as the data files
// store them, for tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Support/DataFileWriter.h"

namespace testsupport {

struct RouteStepSpec {
  std::uint8_t code = 0;
  std::vector<std::int32_t> args;
  std::string text;  // written with its zero byte
};

struct RouteSpec {
  std::uint8_t options[6] = {};  // by option number; stored in the order 1, 2, 3, 0, 4, 5
  std::vector<RouteStepSpec> steps;
  std::optional<std::int32_t> stepCount;  // a stored count other than the real one
};

struct CommandSpec {
  std::vector<std::int32_t> args{0};
  std::int8_t indent = 0;
  std::vector<std::string> strings;  // stored bytes
  std::optional<RouteSpec> route;
  // Stored values other than the real ones.
  std::optional<std::uint8_t> argCountByte;
  std::optional<std::uint8_t> stringCountByte;
  std::optional<std::uint8_t> routeFlagByte;  // default: 1 with a route, 0 without
};

struct PageConditionSpec {
  std::uint8_t flags = 0x20;
  std::int32_t left = 0;
  std::int32_t right = 0;
};

struct PageSpec {
  std::int32_t graphicNumber = -1;
  std::string graphicFile;
  std::uint8_t display[4] = {2, 1, 255, 0};
  std::uint8_t startTrigger = 0;
  PageConditionSpec conditions[4];
  RouteSpec route;
  std::vector<CommandSpec> commands;
  std::optional<std::int32_t> commandCount;
  std::vector<std::uint8_t> options{0, 0, 0};
  std::optional<std::int32_t> optionCount;
};

void WriteRoute(ByteWriter& out, const RouteSpec& route);
void WriteCommand(ByteWriter& out, const CommandSpec& command);
void WritePage(ByteWriter& out, const PageSpec& page);

}  // namespace testsupport
