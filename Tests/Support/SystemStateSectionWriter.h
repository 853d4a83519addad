// Builds the system state's section of save data for tests, from the format
// description, in the layout of a given save version: items that version
// does not hold are left out, and versions up to 96 carry four more bytes
// after the byte at position 161. Fixed part (positions 0-182): head bytes
// A and B, play seconds, head int32, BGM and BGS rows, draw factor (float),
// frame skip, nine window settings, tone current/target/start (3 x int16
// each), tone remaining and total, flash colour (3 x int16), flash count and
// duration, font size, three panorama and five fog int32, run-during-events
// byte, leader image (int16), key repeat delay and interval, four int16
// sizes, three int32, one byte, (old int32), view hold, then from 98 two
// int32, from 100 transition mask, frames (int32) and wait (byte). After
// that the items follow each other; see the fields below, in write order.
// Short strings: int16 length with the zero byte, then the bytes and the
// zero. Long strings: int32 length with the zero byte, the bytes, the zero.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct SystemStateSection {
  std::uint8_t headA = 0, headB = 0;
  std::int32_t playSeconds = 0, headValue = 0, bgm = -1, bgs = -1;
  float drawFactor = 1.0f;
  std::int32_t frameSkip = 0;
  std::int32_t window[9] = {};
  std::int16_t toneCurrent[3] = {}, toneTarget[3] = {}, toneStart[3] = {};
  std::int16_t toneRemaining = -1, toneTotal = -1;
  std::int16_t flash[3] = {};
  std::int16_t flashCount = -1, flashDuration = -1;
  std::int32_t fontSize = 22;
  std::int32_t panorama[3] = {};
  std::int32_t fog[5] = {};
  std::uint8_t runDuringEvents = 0;
  std::int16_t leaderImage = 0;
  std::int32_t keyRepeat[2] = {};
  std::int16_t sizes[4] = {};
  std::int32_t values9_11_10[3] = {};
  std::uint8_t value14 = 0;
  std::int32_t oldValue = 0;  // versions up to 96 only
  std::int32_t viewHold = 0;
  // 98
  std::int32_t textRenderer = 0, value73 = 0;
  // 100
  std::int32_t transitionMask = -1, transitionFrames = 20;
  std::uint8_t transitionWait = 0;
  std::vector<std::string> partyStrings;
  std::vector<std::int32_t> followerImages;
  std::int32_t choiceDraw = 0, panoramaExtra = 0, fogExtra = 0, value59 = 0, value60 = 0;
  // 101: keyboard code and pad bit per slot
  std::int32_t keys[6] = {};
  std::int16_t followerSpacing = 0;      // 102
  std::string messageTexts[2];           // 103
  std::int32_t frameCounter = 0;         // 104
  std::int32_t volumes[3] = {};          // 106
  std::string bgmName;                   // 108
  std::int32_t bgmPlay[3] = {};
  std::string bgsName;
  std::int32_t bgsPlay[3] = {};
  std::string panoramaName, fogName;     // 109
  std::uint8_t mouseVisible = 1;
  std::uint8_t followersShown = 1;       // 110
  std::string further[3];                // 119
  std::int32_t value49 = 0;              // 121
  std::int32_t value42 = 0;              // 122
  std::int32_t value50 = 0;              // 124
  std::int32_t lineSpacing = 0;          // 126
  std::int32_t tileImageMode = 0;        // 128
  std::int32_t value123 = 0, value125 = 0;  // 129
  std::int32_t floatDrawing = 0;         // 130
  std::int32_t tileLayersOut = 0;        // 131
  std::int32_t diagonal[2] = {}, viewOffset[2] = {};  // 132
  std::uint8_t hat = 1;                  // 134
  std::uint8_t stick = 1;                // 136
  std::int32_t raisedView = 0, filterOn = 0, hue[2] = {};  // 137
  std::int32_t filters[24] = {};
  std::int32_t mask = 0;                 // 138
  std::int32_t value26_27[2] = {};
  std::int32_t language = -1;
  std::string lastString;
  std::vector<std::string> fontFaces;
  std::uint8_t panoramaReload = 0, fogReload = 0;  // 143
  // 144: the sound effects waiting to start, as an int32 count and per
  // effect a long string (its file, empty for a stop request) and five
  // int32 (row, volume, tempo, delay, tag).
  struct WaitingEffect {
    std::string file;
    std::int32_t entry = -1, volume = 0, tempo = 0, delay = 0, tag = 0;
  };
  std::vector<WaitingEffect> waitingEffects;
};

std::vector<std::uint8_t> WriteSystemStateSection(const SystemStateSection& s, std::int32_t version);

}  // namespace testsupport
