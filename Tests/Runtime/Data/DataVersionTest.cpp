#include <gtest/gtest.h>

#include "DataTestSupport.h"
#include "Runtime/Data/DataVersion.h"

using namespace GameRuntime;

namespace {

class DataVersionTest : public RuntimeDataTest {};

// Each switch at its first version and the one before, read from the basic
// settings' data version.
TEST_F(DataVersionTest, SwitchesTurnAtTheirFirstVersion) {
  struct Case {
    DataVersionRule rule;
    std::int32_t firstVersion;
  };
  // clang-format off
  const Case cases[] = {
      {DataVersionRule::LineStartsAtFontSize, 203},
      {DataVersionRule::PositionResetsLineHeight, 220},
      {DataVersionRule::RotatedTextAndRubyReveal, 230},
      {DataVersionRule::ChoiceWindowMargins, 230},
      {DataVersionRule::PictureRotationPerAxis, 230},
      {DataVersionRule::PictureMouseOverRotated, 230},
      {DataVersionRule::NegativePicturesTakeScreenTone, 306},
      {DataVersionRule::FreeFormShowsUnrotated, 312},
      {DataVersionRule::MessageOpenDelayFromCommand, 315},
      {DataVersionRule::VariableDbReadsDoNotGrow, 319},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstVersion);
    EXPECT_EQ(FirstDataVersionOf(c.rule), c.firstVersion);
    GameBasicSettings().int16s[BasicSettings::kCompatibilityVersion] = static_cast<std::int16_t>(c.firstVersion - 1);
    EXPECT_FALSE(DataVersionFollows(c.rule));
    GameBasicSettings().int16s[BasicSettings::kCompatibilityVersion] = static_cast<std::int16_t>(c.firstVersion);
    EXPECT_TRUE(DataVersionFollows(c.rule));
  }
  // Data without a version of its own reads as 10000 and is the newest.
  BasicSettings_ResetForTests();
  EXPECT_TRUE(DataVersionFollows(DataVersionRule::MessageOpenDelayFromCommand));
  EXPECT_FALSE(DataVersionFollows(DataVersionRule::LineStartsAtFontSize, 202));
}

}  // namespace
