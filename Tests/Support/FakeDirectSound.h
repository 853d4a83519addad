// A DirectSound device that records what the library asks of it: every
// buffer it creates keeps its description, its sample bytes, and a journal
// of the volume, pan, frequency, play and stop calls. The device can be told
// to refuse descriptions that ask for given flags, and to fail its
// initialisation. Its primary buffer is kept apart from the secondary ones.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "standin/dsound.h"

namespace testsupport {

class FakeDirectSoundBuffer final : public standin::IDirectSoundBuffer {
 public:
  // A primary buffer when the description has no format.
  explicit FakeDirectSoundBuffer(const standin::DSBUFFERDESC& description);

  standin::HRESULT QueryInterface(standin::REFIID, void** object) override;
  standin::ULONG AddRef() override;
  standin::ULONG Release() override;
  standin::HRESULT GetCurrentPosition(standin::LPDWORD play, standin::LPDWORD write) override;
  standin::HRESULT GetFrequency(standin::LPDWORD frequency) override;
  standin::HRESULT GetStatus(standin::LPDWORD status) override;
  standin::HRESULT Lock(standin::DWORD offset, standin::DWORD bytes, standin::LPVOID* area1, standin::LPDWORD bytes1,
                        standin::LPVOID* area2, standin::LPDWORD bytes2, standin::DWORD flags) override;
  standin::HRESULT Play(standin::DWORD reserved, standin::DWORD priority, standin::DWORD flags) override;
  standin::HRESULT SetCurrentPosition(standin::DWORD position) override;
  standin::HRESULT SetVolume(standin::LONG volume) override;
  standin::HRESULT SetPan(standin::LONG pan) override;
  standin::HRESULT SetFrequency(standin::DWORD frequency) override;
  standin::HRESULT Stop() override;
  standin::HRESULT Unlock(standin::LPVOID area1, standin::DWORD bytes1, standin::LPVOID area2,
                          standin::DWORD bytes2) override;
  standin::HRESULT SetFormat(const standin::WAVEFORMATEX* format) override;

  // Calls in order, e.g. "SetPan -3000", "SetVolume -2000", "Play 1".
  std::vector<std::string> journal;
  standin::DWORD flags;
  standin::WAVEFORMATEX format;
  std::vector<std::uint8_t> bytes;
  bool playing = false;
  standin::DWORD position = 0;
  standin::DWORD frequency;
  int references = 1;
  // Set by SetFormat (primary buffer).
  standin::WAVEFORMATEX primaryFormat{};
};

class FakeDirectSound final : public standin::IDirectSound {
 public:
  // Caps of a stereo 16-bit device whose secondary buffers play 100..48,000 Hz.
  FakeDirectSound();
  standin::HRESULT QueryInterface(standin::REFIID, void** object) override;
  standin::ULONG AddRef() override;
  standin::ULONG Release() override;
  standin::HRESULT CreateSoundBuffer(standin::LPCDSBUFFERDESC description, standin::LPDIRECTSOUNDBUFFER* buffer,
                                     standin::IUnknown* outer) override;
  standin::HRESULT GetCaps(standin::DSCAPS* caps) override;
  standin::HRESULT SetCooperativeLevel(standin::HWND window, standin::DWORD level) override;
  standin::HRESULT Initialize(const standin::GUID* device) override;

  // What Initialize answers, and how often it was called.
  standin::HRESULT initializeResult = standin::S_OK;
  int initializeCalls = 0;
  standin::DWORD cooperativeLevel = 0;
  // What GetCaps reports (dwSize is filled in).
  standin::DSCAPS caps{};
  // The primary buffer (null until asked for) and the flags it was asked with.
  std::unique_ptr<FakeDirectSoundBuffer> primary;
  standin::DWORD primaryFlags = 0;

  // Descriptions whose flags share a bit with this mask are refused.
  standin::DWORD refusedFlags = 0;
  // The flags of every secondary description asked for, refused ones included.
  std::vector<standin::DWORD> requestedFlags;
  // Every secondary buffer made; they stay alive (and readable) after their release.
  std::vector<std::unique_ptr<FakeDirectSoundBuffer>> buffers;
  int references = 1;
};

}  // namespace testsupport
