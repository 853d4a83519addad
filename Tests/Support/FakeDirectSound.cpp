/*
 * Implements a DirectSound device and its buffers in plain memory. The device owns its one primary
 * buffer and the list of secondary ones; callers get borrowed pointers, and Release only lowers a
 * count. Buffer calls mostly note themselves in the journal and set fields that tests can read.
 * Nothing plays in the background, so the position stays where it was last set.
 */
#include "Support/FakeDirectSound.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

using namespace standin;

// The frequency is read from `format`, which therefore has to stay declared before it. Without a
// format both start as zero.
FakeDirectSoundBuffer::FakeDirectSoundBuffer(const DSBUFFERDESC& description)
    : flags(description.dwFlags),
      format(description.lpwfxFormat != nullptr ? *description.lpwfxFormat : WAVEFORMATEX{}),
      bytes(description.dwBufferBytes),
      frequency(format.nSamplesPerSec) {}

HRESULT FakeDirectSoundBuffer::SetFormat(const WAVEFORMATEX* value) {
  journal.push_back("SetFormat");
  primaryFormat = *value;
  return S_OK;
}

HRESULT FakeDirectSoundBuffer::QueryInterface(REFIID, void** object) {
  *object = nullptr;
  return E_NOINTERFACE;
}
ULONG FakeDirectSoundBuffer::AddRef() { return static_cast<ULONG>(++references); }
// Reaching zero deletes nothing, because the device's unique_ptr owns the buffer.
ULONG FakeDirectSoundBuffer::Release() {
  journal.push_back("Release");
  return static_cast<ULONG>(--references);
}
HRESULT FakeDirectSoundBuffer::GetCurrentPosition(LPDWORD play, LPDWORD write) {
  if (play != nullptr) *play = position;
  if (write != nullptr) *write = position;
  return S_OK;
}
HRESULT FakeDirectSoundBuffer::GetFrequency(LPDWORD value) {
  *value = frequency;
  return S_OK;
}
HRESULT FakeDirectSoundBuffer::GetStatus(LPDWORD status) {
  *status = playing ? DSBSTATUS_PLAYING : 0;
  return S_OK;
}
HRESULT FakeDirectSoundBuffer::Lock(DWORD offset, DWORD count, LPVOID* area1, LPDWORD bytes1, LPVOID* area2,
                                    LPDWORD bytes2, DWORD) {
  if (offset >= bytes.size()) return E_INVALIDARG;
  // A range past the end wraps to the start: in a 1000-byte buffer, offset 900 and count 300 give
  // 100 bytes at 900 and 200 at 0. The areas point straight into `bytes`, so Unlock has nothing to
  // copy back.
  const DWORD first = std::min<DWORD>(count, static_cast<DWORD>(bytes.size()) - offset);
  *area1 = bytes.data() + offset;
  *bytes1 = first;
  *area2 = count > first ? bytes.data() : nullptr;
  *bytes2 = count - first;
  return S_OK;
}
HRESULT FakeDirectSoundBuffer::Play(DWORD, DWORD, DWORD playFlags) {
  journal.push_back("Play " + std::to_string(playFlags));
  playing = true;
  return S_OK;
}
HRESULT FakeDirectSoundBuffer::SetCurrentPosition(DWORD value) {
  journal.push_back("SetCurrentPosition " + std::to_string(value));
  position = value;
  return S_OK;
}
HRESULT FakeDirectSoundBuffer::SetVolume(LONG volume) {
  journal.push_back("SetVolume " + std::to_string(volume));
  // The call is journalled before the range check, so a rejected volume shows up there too.
  return volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX ? DSERR_INVALIDPARAM : S_OK;
}
HRESULT FakeDirectSoundBuffer::SetPan(LONG pan) {
  journal.push_back("SetPan " + std::to_string(pan));
  return pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT ? DSERR_INVALIDPARAM : S_OK;
}
HRESULT FakeDirectSoundBuffer::SetFrequency(DWORD value) {
  journal.push_back("SetFrequency " + std::to_string(value));
  if ((flags & DSBCAPS_CTRLFREQUENCY) == 0) return DSERR_CONTROLUNAVAIL;
  // Zero asks for the original rate, that of the buffer's format.
  frequency = value == 0 ? format.nSamplesPerSec : value;
  return S_OK;
}
HRESULT FakeDirectSoundBuffer::Stop() {
  journal.push_back("Stop");
  playing = false;
  return S_OK;
}
HRESULT FakeDirectSoundBuffer::Unlock(LPVOID, DWORD, LPVOID, DWORD) { return S_OK; }

HRESULT FakeDirectSound::QueryInterface(REFIID, void** object) {
  *object = nullptr;
  return E_NOINTERFACE;
}
ULONG FakeDirectSound::AddRef() { return static_cast<ULONG>(++references); }
ULONG FakeDirectSound::Release() { return static_cast<ULONG>(--references); }
FakeDirectSound::FakeDirectSound() {
  caps.dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT | DSCAPS_SECONDARYMONO |
                 DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
  caps.dwMinSecondarySampleRate = 100;
  caps.dwMaxSecondarySampleRate = 48000;
}

HRESULT FakeDirectSound::GetCaps(DSCAPS* out) {
  if (out == nullptr || out->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
  *out = caps;
  // The copy above also overwrote the caller's dwSize, so it is filled in again.
  out->dwSize = sizeof(DSCAPS);
  return S_OK;
}

HRESULT FakeDirectSound::SetCooperativeLevel(HWND, DWORD level) {
  cooperativeLevel = level;
  return S_OK;
}

HRESULT FakeDirectSound::Initialize(const GUID*) {
  ++initializeCalls;
  return initializeResult;
}

HRESULT FakeDirectSound::CreateSoundBuffer(LPCDSBUFFERDESC description, LPDIRECTSOUNDBUFFER* buffer, IUnknown*) {
  *buffer = nullptr;
  if (description->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
  if ((description->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0) {
    primaryFlags = description->dwFlags;
    // A primary buffer is asked for without a format, which SetFormat supplies later. Only one can
    // be held, and releasing it does not make room for another.
    if (description->lpwfxFormat != nullptr || primary != nullptr) return DSERR_INVALIDPARAM;
    primary = std::make_unique<FakeDirectSoundBuffer>(*description);
    *buffer = primary.get();
    return S_OK;
  }
  requestedFlags.push_back(description->dwFlags);
  if (description->lpwfxFormat == nullptr) return DSERR_INVALIDPARAM;
  if ((description->dwFlags & refusedFlags) != 0) return DSERR_CONTROLUNAVAIL;
  // Each buffer is allocated on its own, so pointers handed out earlier stay valid when the vector
  // grows.
  buffers.push_back(std::make_unique<FakeDirectSoundBuffer>(*description));
  *buffer = buffers.back().get();
  return S_OK;
}

}  // namespace testsupport
