// Builds the Windows-style command line that WinMain receives from the
// process arguments. Kept in a header so that tests check it without main().
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace standin::entry {

// Quotes one argument so that the usual Windows splitting rules give it back
// unchanged: an argument that is empty or holds a blank, tab, line break or
// double quote is put in double quotes; inside them a double quote is written
// \" and the backslashes just before a double quote (or before the closing
// quote) are doubled. Other arguments are returned as they are.
inline std::string QuoteCommandLineArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(argument);
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, '\\');
  quoted.push_back('"');
  return quoted;
}

// The arguments (without the program name) joined by single spaces, each
// quoted as above. The bytes are kept as they are (UTF-8 on Linux).
inline std::string BuildCommandLine(const std::vector<std::string_view>& arguments) {
  std::string line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i != 0) line.push_back(' ');
    line += QuoteCommandLineArgument(arguments[i]);
  }
  return line;
}

}  // namespace standin::entry
