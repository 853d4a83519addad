// The fixture of the text and picture tests: the variable layer's globals
// (see the variable tests' fixture), the live picture list and the basic
// settings back to their start-up state around each test.
#pragma once

#include "../Event/EventTestSupport.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Picture/Picture.h"

class PictureTestBase : public VariablesTest {
 protected:
  void SetUp() override {
    VariablesTest::SetUp();
    LivePictures_ResetForTests();
  }
  void TearDown() override {
    LivePictures_ResetForTests();
    VariablesTest::TearDown();
  }

  // Appends a record to the live list, which callers keep sorted.
  static Game_Picture& AddPicture(std::int32_t number) {
    Game_Picture picture;
    picture.number = number;
    LivePictures().pictures.push_back(picture);
    LivePictures().RebuildSkipTable();
    return LivePictures().pictures.back();
  }
};
