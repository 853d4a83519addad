// ASIO-shaped declarations of the stand-in: the driver object that a sound
// card vendor's in-process COM server provides, and the records and
// callbacks of its buffer exchange. The stand-in registers no driver (no
// registry key lists one), so the library's ASIO start always ends at the
// driver enumeration; these declarations carry only what the library calls.
#pragma once

#include "standin/ole32.h"
#include "standin/types.h"

namespace standin {

using ASIOBool = LONG;
using ASIOError = LONG;
using ASIOSampleRate = double;
using ASIOSampleType = LONG;

inline constexpr ASIOError ASE_OK = 0;

struct ASIOChannelInfo {
  LONG channel;
  ASIOBool isInput;
  ASIOBool isActive;
  LONG channelGroup;
  ASIOSampleType type;
  char name[32];
};

// One channel's two half-buffers, filled in by createBuffers.
struct ASIOBufferInfo {
  ASIOBool isInput;
  LONG channelNum;
  void* buffers[2];
};

struct ASIOTime;

struct ASIOCallbacks {
  void (*bufferSwitch)(LONG doubleBufferIndex, ASIOBool directProcess);
  void (*sampleRateDidChange)(ASIOSampleRate rate);
  LONG (*asioMessage)(LONG selector, LONG value, void* message, double* opt);
  ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, LONG doubleBufferIndex, ASIOBool directProcess);
};

class IASIO : public IUnknown {
 public:
  virtual ASIOBool STDMETHODCALLTYPE init(void* systemHandle) = 0;
  virtual ASIOError STDMETHODCALLTYPE start() = 0;
  virtual ASIOError STDMETHODCALLTYPE stop() = 0;
  virtual ASIOError STDMETHODCALLTYPE getBufferSize(LONG* minimum, LONG* maximum, LONG* preferred,
                                                    LONG* granularity) = 0;
  virtual ASIOError STDMETHODCALLTYPE getSampleRate(ASIOSampleRate* rate) = 0;
  virtual ASIOError STDMETHODCALLTYPE setSampleRate(ASIOSampleRate rate) = 0;
  virtual ASIOError STDMETHODCALLTYPE getChannelInfo(ASIOChannelInfo* info) = 0;
  virtual ASIOError STDMETHODCALLTYPE createBuffers(ASIOBufferInfo* infos, LONG channels, LONG bufferSize,
                                                    ASIOCallbacks* callbacks) = 0;
  virtual ASIOError STDMETHODCALLTYPE disposeBuffers() = 0;
  virtual ASIOError STDMETHODCALLTYPE outputReady() = 0;

 protected:
  ~IASIO() = default;
};

}  // namespace standin
