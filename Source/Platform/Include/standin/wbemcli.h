// Management-instrumentation-shaped declarations, as the library's check
// for XInput controllers calls them: the locator (COM class
// CLSID_WbemLocator), its connection to a namespace, the enumeration of one
// class's instances, and the named properties of each instance.
//
// The stand-in knows the namespace "root\cimv2" (any server prefix such as
// "\\.\") and one class of it, Win32_PNPEntity: the system keyboard and
// mouse and every pad of the host, as Plug and Play devices with the
// properties DeviceID, Name and PNPClass. A pad's DeviceID names its vendor
// and product as "VID_vvvv&PID_pppp"; a pad that XInput also serves carries
// "IG_" after them, as the system marks such controllers.
#pragma once

#include "standin/ole32.h"
#include "standin/types.h"

namespace standin {

// {4590F811-1D3A-11D0-891F-00AA004B2E24}
inline constexpr CLSID CLSID_WbemLocator = {
    0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
// {DC12A687-737F-11CF-884D-00AA004B2E24}
inline constexpr IID IID_IWbemLocator = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
// {9556DC99-828C-11CF-A37E-00AA003240C7}
inline constexpr IID IID_IWbemServices = {0x9556DC99, 0x828C, 0x11CF, {0xA3, 0x7E, 0x00, 0xAA, 0x00, 0x32, 0x40, 0xC7}};
// {027947E1-D731-11CE-A357-000000000001}
inline constexpr IID IID_IEnumWbemClassObject = {
    0x027947E1, 0xD731, 0x11CE, {0xA3, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
// {DC12A681-737F-11CF-884D-00AA004B2E24}
inline constexpr IID IID_IWbemClassObject = {
    0xDC12A681, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

using CIMTYPE = LONG;
inline constexpr CIMTYPE CIM_STRING = 8;

inline constexpr HRESULT WBEM_S_NO_ERROR = 0;
inline constexpr HRESULT WBEM_S_FALSE = 1;  // fewer objects than asked for: the enumeration is at its end
inline constexpr HRESULT WBEM_E_NOT_FOUND = static_cast<HRESULT>(0x80041002u);
inline constexpr HRESULT WBEM_E_INVALID_PARAMETER = static_cast<HRESULT>(0x80041008u);
inline constexpr HRESULT WBEM_E_INVALID_NAMESPACE = static_cast<HRESULT>(0x8004100Eu);
inline constexpr HRESULT WBEM_E_INVALID_CLASS = static_cast<HRESULT>(0x80041010u);

inline constexpr LONG WBEM_FLAG_RETURN_IMMEDIATELY = 0x10;
inline constexpr LONG WBEM_FLAG_FORWARD_ONLY = 0x20;
inline constexpr LONG WBEM_INFINITE = -1;

class IWbemContext;

// One instance. Get gives a property's value as a variant (a string
// property: VT_BSTR, which VariantClear frees).
class IWbemClassObject : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type, LONG* flavor) = 0;

 protected:
  ~IWbemClassObject() = default;
};

class IEnumWbemClassObject : public IUnknown {
 public:
  // Hands out up to `count` instances, each with a reference of the
  // caller's; WBEM_S_FALSE when fewer than `count` were left.
  virtual HRESULT STDMETHODCALLTYPE Next(LONG timeoutMs, ULONG count, IWbemClassObject** objects, ULONG* returned) = 0;

 protected:
  ~IEnumWbemClassObject() = default;
};

class IWbemServices : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR className, LONG flags, IWbemContext* context,
                                                       IEnumWbemClassObject** made) = 0;

 protected:
  ~IWbemServices() = default;
};

class IWbemLocator : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR resource, const BSTR user, const BSTR password,
                                                  const BSTR locale, LONG securityFlags, const BSTR authority,
                                                  IWbemContext* context, IWbemServices** made) = 0;

 protected:
  ~IWbemLocator() = default;
};

}  // namespace standin
