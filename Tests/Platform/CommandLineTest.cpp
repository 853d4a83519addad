// The Windows-style command line built from the process arguments.
#include <gtest/gtest.h>

#include "Entry/CommandLine.h"

namespace {

TEST(CommandLine, QuotesAsTheWindowsSplittingRulesExpect) {
  struct Case {
    std::vector<std::string_view> args;
    std::string want;
  };
  const Case cases[] = {
      {{}, ""},
      {{"Test_Of_Main"}, "Test_Of_Main"},
      {{"-f", "MyData", "Test_Of_Main"}, "-f MyData Test_Of_Main"},
      {{"My Data"}, "\"My Data\""},
      {{""}, "\"\""},
      {{"a", "", "b"}, "a \"\" b"},
      {{"tab\there"}, "\"tab\there\""},
      {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
      {{"a\"b"}, "\"a\\\"b\""},
      // Backslashes are literal unless they come before a quote.
      {{"C:\\Games\\Data\\"}, "C:\\Games\\Data\\"},
      {{"C:\\My Games\\"}, "\"C:\\My Games\\\\\""},
      {{"x\\\"y z"}, "\"x\\\\\\\"y z\""},
      {{"データ", "ゲーム 1"}, "データ \"ゲーム 1\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(standin::entry::BuildCommandLine(c.args), c.want) << testing::PrintToString(c.args);
  }
}

}  // namespace
