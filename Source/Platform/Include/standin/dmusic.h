// DirectMusic-shaped declarations of the stand-in: the loader, the
// performance and the music port list, with their class and interface
// identifiers. No DirectMusic class is registered with the stand-in's COM
// layer, so creating the loader fails with REGDB_E_CLASSNOTREG and the
// library's output choice moves on; the interfaces carry only the methods
// the library calls.
#pragma once

#include "standin/dsound.h"
#include "standin/ole32.h"
#include "standin/types.h"

namespace standin {

// {D2AC2892-B39B-11D1-8704-00600893B1BD}
inline constexpr CLSID CLSID_DirectMusicLoader = {
    0xD2AC2892, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
// {D2AC2881-B39B-11D1-8704-00600893B1BD}
inline constexpr CLSID CLSID_DirectMusicPerformance = {
    0xD2AC2881, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
// {636B9F10-0C7D-11D1-95B2-0020AFDC7421}
inline constexpr CLSID CLSID_DirectMusic = {
    0x636B9F10, 0x0C7D, 0x11D1, {0x95, 0xB2, 0x00, 0x20, 0xAF, 0xDC, 0x74, 0x21}};
// {19E7C08C-0A44-4E6A-A116-595A7CD5DE8C}
inline constexpr IID IID_IDirectMusicLoader8 = {
    0x19E7C08C, 0x0A44, 0x4E6A, {0xA1, 0x16, 0x59, 0x5A, 0x7C, 0xD5, 0xDE, 0x8C}};
// {679C4137-C62E-4147-B2B4-9D569ACB254C}
inline constexpr IID IID_IDirectMusicPerformance8 = {
    0x679C4137, 0xC62E, 0x4147, {0xB2, 0xB4, 0x9D, 0x56, 0x9A, 0xCB, 0x25, 0x4C}};
// {2D3629F7-813D-4939-8508-F05C6B75FD97}
inline constexpr IID IID_IDirectMusic8 = {
    0x2D3629F7, 0x813D, 0x4939, {0x85, 0x08, 0xF0, 0x5C, 0x6B, 0x75, 0xFD, 0x97}};

inline constexpr DWORD DMUS_APATH_SHARED_STEREOPLUSREVERB = 1;
inline constexpr DWORD DMUS_APATH_DYNAMIC_STEREO = 8;
inline constexpr DWORD DMUS_AUDIOF_ALL = 0x3F;
inline constexpr DWORD DMUS_AUDIOPARAMS_FEATURES = 0x00000001;
inline constexpr DWORD DMUS_AUDIOPARAMS_SAMPLERATE = 0x00000004;
inline constexpr DWORD DMUS_PC_OUTPUTCLASS = 1;

// The port capabilities record (308 bytes).
struct DMUS_PORTCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  GUID guidPort;
  DWORD dwClass;
  DWORD dwType;
  DWORD dwMemorySize;
  DWORD dwMaxChannelGroups;
  DWORD dwMaxVoices;
  DWORD dwMaxAudioChannels;
  DWORD dwEffectFlags;
  WCHAR wszDescription[128];
};
static_assert(sizeof(DMUS_PORTCAPS) == 308);

// The audio parameters of InitAudio (40 bytes).
struct DMUS_AUDIOPARAMS {
  DWORD dwSize;
  BOOL fInitNow;
  DWORD dwValidData;
  DWORD dwFeatures;
  DWORD dwVoices;
  DWORD dwSampleRate;
  CLSID clsidDefaultSynth;
};
static_assert(sizeof(DMUS_AUDIOPARAMS) == 40);

class IDirectMusic8 : public IUnknown {
 public:
  // S_FALSE past the last port.
  virtual HRESULT STDMETHODCALLTYPE EnumPort(DWORD index, DMUS_PORTCAPS* caps) = 0;

 protected:
  ~IDirectMusic8() = default;
};

class IDirectMusicSegment8 : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Unload(IUnknown* performance) = 0;

 protected:
  ~IDirectMusicSegment8() = default;
};

class IDirectMusicLoader8 : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE ReleaseObjectByUnknown(IUnknown* object) = 0;

 protected:
  ~IDirectMusicLoader8() = default;
};

class IDirectMusicPerformance8 : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE InitAudio(IUnknown** music, IDirectSound** sound, HWND window,
                                              DWORD defaultPathType, DWORD channels, DWORD flags,
                                              DMUS_AUDIOPARAMS* params) = 0;
  // S_OK while the segment plays, S_FALSE when it does not.
  virtual HRESULT STDMETHODCALLTYPE IsPlaying(IDirectMusicSegment8* segment, IUnknown* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE StopEx(IUnknown* object, std::int64_t stopTime, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE CloseDown() = 0;

 protected:
  ~IDirectMusicPerformance8() = default;
};

}  // namespace standin
