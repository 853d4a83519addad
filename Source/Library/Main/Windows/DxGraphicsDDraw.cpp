/*
 * Paces frames to the display's vertical blank through a DirectDraw 7 object, with the performance
 * counter as clock. Creation comes first, then calibration measures the blank period, and each
 * later wait sleeps through most of that period before blocking for the blank. The object, the
 * period and the time of the last blank are shared in DirectDrawVSync; without an object the waits
 * return at once.
 */
#include "DxGraphicsDDraw.h"

#include "../DxGraphics.h"
#include "../DxLog.h"
#include "DxWindow.h"
#include "standin/kernel32.h"
#include "standin/ole32.h"

namespace GameLib {

using namespace standin;

namespace {

std::int64_t Now() {
  LARGE_INTEGER value{};
  QueryPerformanceCounter(&value);
  return static_cast<std::int64_t>(value.QuadPart);
}

// Multiplies before dividing to keep the fraction: at 10,000,000 ticks a second, 3 ms gives
// 30,000.
std::int64_t TicksOfMilliseconds(std::int64_t ms) {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  return static_cast<std::int64_t>(frequency.QuadPart) * ms / 1000;
}

// Callers must have checked that the object is not null.
void BlockForBlank() { DirectDrawVSync.object->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr); }

}  // namespace

int DDraw_CreateForVSync() {
  DDraw_Release();
  AddLogTextUTF16(u"DirectDraw オブジェクトの取得を行います....  ");
  void* object = nullptr;
  // COM must already be initialised on the calling thread.
  if (CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7, &object) != S_OK ||
      object == nullptr) {
    AddLogTextUTF16WithErrorCode(0x1020001, u"オブジェクトの取得に失敗しました\n");
    return -1;
  }
  DirectDrawVSync.object = static_cast<IDirectDraw7*>(object);
  AddLogTextUTF16(u"成功\n");
  AddLogTextUTF16(u"引き続き初期化処理... ");
  // An object made through CoCreateInstance has to be initialised before its other methods are
  // used.
  if (DirectDrawVSync.object->Initialize(nullptr) != DD_OK) {
    AddLogTextUTF16WithErrorCode(0x1020002, u"DirectDrawオブジェクトの初期化に失敗しました\n");
    DDraw_Release();
    return -1;
  }
  AddLogTextUTF16(u"初期化に成功しました\n");
  DirectDrawVSync.object->SetCooperativeLevel(GetMainWindowHandle(), DDSCL_NORMAL);
  return 0;
}

int DDraw_Release() {
  if (DirectDrawVSync.object != nullptr) DirectDrawVSync.object->Release();
  DirectDrawVSync.object = nullptr;
  return 0;
}

// Averages ten steady intervals in a row. If 60 waits do not yield them, the period stays
// unmeasured and DDraw_WaitVSync falls back to its fixed threshold.
void DDraw_CalibrateVSyncWait() {
  DirectDrawVSync.period = kVSyncPeriodUnmeasured;
  if (DirectDrawVSync.object != nullptr) {
    const std::int64_t tolerance = TicksOfMilliseconds(1);
    BlockForBlank();
    std::int64_t previousTime = Now();
    std::int64_t previousInterval = 0;  // the first interval never counts
    std::uint64_t sum = 0;
    int good = 0;
    for (int wait = 0; wait < 60 && DirectDrawVSync.period == kVSyncPeriodUnmeasured; ++wait) {
      BlockForBlank();
      const std::int64_t now = Now();
      const std::int64_t interval = now - previousTime;
      const std::int64_t drift = interval > previousInterval ? interval - previousInterval : previousInterval - interval;
      // One missed blank restarts the run twice: after 16.7 ms, an interval of 33.3 ms drifts, and
      // so does the return to 16.7 ms.
      if (drift < tolerance) {
        sum += static_cast<std::uint64_t>(interval);
        ++good;
      } else {
        sum = 0;
        good = 0;
      }
      previousInterval = interval;
      previousTime = now;
      if (good == 10) DirectDrawVSync.period = sum / 10;
      // Only a yield between samples: a sleep of a few milliseconds could
      // pass over a blank of a fast display (at 240 Hz one comes every
      // 4.2 ms), and every sample would then span two blanks and measure
      // twice the period.
      Sleep(0);
    }
  }
  DDraw_WaitVSync();
}

void DDraw_WaitVSync() {
  if (DirectDrawVSync.object == nullptr) return;
  // At 60 Hz the threshold is about 16.7 - 3 = 13.7 ms after the last blank. The signed cast lets
  // a period under 3 ms go negative, which means block at once, instead of wrapping.
  const std::int64_t threshold = DirectDrawVSync.period == kVSyncPeriodUnmeasured
                                     ? TicksOfMilliseconds(4)
                                     : static_cast<std::int64_t>(DirectDrawVSync.period) - TicksOfMilliseconds(3);
  if (Now() - DirectDrawVSync.lastBlank >= threshold) {
    // A slow frame: the blank is due, so block at once.
    BlockForBlank();
    DirectDrawVSync.lastBlank = Now();
    Sleep(0);
    return;
  }
  Sleep(0);
  while (Now() - DirectDrawVSync.lastBlank < threshold) Sleep(1);
  // The 3 ms margin absorbs a Sleep(1) that overruns, so the block normally still starts before
  // the blank.
  BlockForBlank();
  DirectDrawVSync.lastBlank = Now();
}

bool DDraw_IsLoaded() { return DirectDrawVSync.object != nullptr; }

void* Graphics_GetDirectDraw7() { return DirectDrawVSync.object; }

void DDraw_ResetForTests() {
  DDraw_Release();
  DirectDrawVSync = DirectDrawVSyncRecord{};
}

}  // namespace GameLib
