// DirectDraw 7-shaped declarations: only the object the library makes to
// wait for the display's vertical blank (no surface is ever made on it).
// The stand-in's object is registered on request (standin/d3d9record.h;
// the player always registers it): it is made through CoCreateInstance or
// ddraw.dll's DirectDrawCreateEx and waits on the host clock for the next
// blank of the display's refresh.
#pragma once

#include "standin/ole32.h"
#include "standin/types.h"

namespace standin {

// {3C305196-50DB-11D3-9CFE-00C04FD930C5}
inline constexpr CLSID CLSID_DirectDraw7 = {
    0x3C305196, 0x50DB, 0x11D3, {0x9C, 0xFE, 0x00, 0xC0, 0x4F, 0xD9, 0x30, 0xC5}};
// {15E65EC0-3B9C-11D2-B92F-00609797EA5B}
inline constexpr IID IID_IDirectDraw7 = {0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};

inline constexpr HRESULT DD_OK = S_OK;
inline constexpr HRESULT DDERR_INVALIDPARAMS = E_INVALIDARG;
inline constexpr HRESULT DDERR_ALREADYINITIALIZED = static_cast<HRESULT>(0x88760005u);
inline constexpr HRESULT DDERR_UNSUPPORTED = E_NOTIMPL;
inline constexpr HRESULT DDERR_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);

// Cooperative levels.
inline constexpr DWORD DDSCL_FULLSCREEN = 0x1;
inline constexpr DWORD DDSCL_NORMAL = 0x8;
inline constexpr DWORD DDSCL_EXCLUSIVE = 0x10;

// Vertical-blank waits.
inline constexpr DWORD DDWAITVB_BLOCKBEGIN = 0x1;
inline constexpr DWORD DDWAITVB_BLOCKBEGINEVENT = 0x2;
inline constexpr DWORD DDWAITVB_BLOCKEND = 0x4;

class IDirectDraw7 : public IUnknown {
 public:
  // `driver` null: the default display driver. An object made through COM
  // answers DDERR_NOTINITIALIZED until this has run.
  virtual HRESULT STDMETHODCALLTYPE Initialize(GUID* driver) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMonitorFrequency(DWORD* hertz) = 0;

 protected:
  ~IDirectDraw7() = default;
};

// The signature of ddraw.dll's DirectDrawCreateEx.
using PFN_DIRECTDRAW_CREATE_EX = HRESULT(WINAPI*)(GUID* driver, void** object, REFIID iid, IUnknown* outer);

}  // namespace standin
