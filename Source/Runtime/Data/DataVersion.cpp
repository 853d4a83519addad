/*
 * Decides whether data of a given version gets a newer behaviour, by looking the rule up in one
 * table of first versions. The one-argument form takes the version from the basic settings and
 * passes through the same comparison.
 */
#include "Runtime/Data/DataVersion.h"

#include "Runtime/Data/BasicSettings.h"

namespace GameRuntime {

namespace {

struct DataVersionSwitch {
  DataVersionRule rule;
  std::int32_t firstVersion;
};

// Sorted by version. A game without a version of its own reads as 10000
// and so takes every newer behaviour.
// clang-format off
constexpr DataVersionSwitch kSwitches[] = {
    {DataVersionRule::LineStartsAtFontSize, 203},
    {DataVersionRule::TextInputEscapeNeedsCancel, 203},
    {DataVersionRule::PositionResetsLineHeight, 220},
    {DataVersionRule::RotatedTextAndRubyReveal, 230},
    {DataVersionRule::ChoiceWindowMargins, 230},
    {DataVersionRule::PictureRotationPerAxis, 230},
    {DataVersionRule::PictureMouseOverRotated, 230},
    {DataVersionRule::TextInputLengthAsGiven, 230},
    {DataVersionRule::NegativePicturesTakeScreenTone, 306},
    {DataVersionRule::FreeFormShowsUnrotated, 312},
    {DataVersionRule::MessageOpenDelayFromCommand, 315},
    {DataVersionRule::VariableDbReadsDoNotGrow, 319},
};
// clang-format on

}  // namespace

// A rule without a table row gives 0, so data of version 0 or above would follow it.
std::int32_t FirstDataVersionOf(DataVersionRule rule) {
  for (const DataVersionSwitch& entry : kSwitches)
    if (entry.rule == rule) return entry.firstVersion;
  return 0;
}

// The threshold itself is included: for a rule that starts at 230, version 230 follows and 229
// does not.
bool DataVersionFollows(DataVersionRule rule, std::int32_t version) { return version >= FirstDataVersionOf(rule); }

// The setting is asked for on each call, so no answer is stored here.
bool DataVersionFollows(DataVersionRule rule) {
  return DataVersionFollows(rule, GameBasicSettings().CompatibilityVersion());
}

}  // namespace GameRuntime
