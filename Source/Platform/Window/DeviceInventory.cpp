// The stand-in's device inventory through the management locator: one
// namespace, "root\cimv2", whose class Win32_PNPEntity lists the system
// keyboard and mouse and the host's pads as Plug and Play devices. A pad's
// DeviceID carries its vendor and product numbers; the pads that the XInput
// stand-in serves (those in a controller place) carry "IG_" after them, the
// way the system marks the HID side of an XInput controller, so that a caller
// can tell a controller it reads through XInput from its DirectInput twin.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Audio/ComObject.h"
#include "Core/BuiltinModules.h"
#include "Core/PathResolver.h"
#include "Window/Pads.h"
#include "standin/wbemcli.h"

namespace standin {
namespace {

struct Entity {
  std::u16string deviceId;
  std::u16string name;
  std::u16string pnpClass;
};

// WMI compares names without regard to case.
bool SameName(std::u16string_view a, std::u16string_view b) { return core::UpperCaseName(a) == core::UpperCaseName(b); }

// The devices as they are now: the pads in the order the host lists them.
std::vector<Entity> Entities() {
  std::vector<Entity> list = {
      {u"ACPI\\PNP0303\\4&1D401FB5&0", u"Standard PS/2 Keyboard", u"Keyboard"},
      {u"ACPI\\PNP0F13\\4&1D401FB5&0", u"PS/2 Compatible Mouse", u"Mouse"},
  };
  std::vector<std::uint32_t> controllers;
  for (int user = 0; user < window::kControllerSlots; ++user)
    if (const auto pad = window::ControllerAt(user)) controllers.push_back(pad->id);
  for (const host::PadInfo& pad : host::CurrentHost().Pads()) {
    const bool xinput = std::find(controllers.begin(), controllers.end(), pad.id) != controllers.end();
    char id[96];
    std::snprintf(id, sizeof id, "HID\\VID_%04X&PID_%04X%s\\7&%08X&0&0000", pad.vendor, pad.product,
                  xinput ? "&IG_00" : "", pad.id);
    list.push_back({core::Utf8ToWide(id), pad.name.empty() ? u"HID-compliant game controller" : pad.name, u"HIDClass"});
  }
  return list;
}

class Instance final : public ComObject<IWbemClassObject> {
 public:
  explicit Instance(Entity entity) : entity_(std::move(entity)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, IID_IWbemClassObject, object);
  }
  HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG, VARIANT* value, CIMTYPE* type, LONG* flavor) override {
    if (name == nullptr) return WBEM_E_INVALID_PARAMETER;
    const std::u16string* text = nullptr;
    if (SameName(name, u"DeviceID")) text = &entity_.deviceId;
    if (SameName(name, u"Name")) text = &entity_.name;
    if (SameName(name, u"PNPClass")) text = &entity_.pnpClass;
    if (text == nullptr) return WBEM_E_NOT_FOUND;
    if (value != nullptr) {
      VariantInit(value);
      value->bstrVal = SysAllocString(text->c_str());
      if (value->bstrVal == nullptr) return E_OUTOFMEMORY;
      value->vt = VT_BSTR;
    }
    if (type != nullptr) *type = CIM_STRING;
    if (flavor != nullptr) *flavor = 0;
    return WBEM_S_NO_ERROR;
  }

 private:
  Entity entity_;
};

class Enumeration final : public ComObject<IEnumWbemClassObject> {
 public:
  explicit Enumeration(std::vector<Entity> list) : list_(std::move(list)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, IID_IEnumWbemClassObject, object);
  }
  HRESULT STDMETHODCALLTYPE Next(LONG, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
    if (objects == nullptr || returned == nullptr) return WBEM_E_INVALID_PARAMETER;
    ULONG given = 0;
    while (given < count && next_ < list_.size()) objects[given++] = new Instance(list_[next_++]);
    *returned = given;
    return given == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
  }

 private:
  std::vector<Entity> list_;
  std::size_t next_ = 0;
};

class Services final : public ComObject<IWbemServices> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, IID_IWbemServices, object);
  }
  HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR className, LONG, IWbemContext*,
                                               IEnumWbemClassObject** made) override {
    if (made == nullptr || className == nullptr) return WBEM_E_INVALID_PARAMETER;
    *made = nullptr;
    if (!SameName(className, u"Win32_PNPEntity")) return WBEM_E_INVALID_CLASS;
    *made = new Enumeration(Entities());
    return WBEM_S_NO_ERROR;
  }
};

class Locator final : public ComObject<IWbemLocator> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, IID_IWbemLocator, object);
  }
  HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR resource, const BSTR, const BSTR, const BSTR, LONG, const BSTR,
                                          IWbemContext*, IWbemServices** made) override {
    if (made == nullptr || resource == nullptr) return WBEM_E_INVALID_PARAMETER;
    *made = nullptr;
    // The local machine only: an optional "\\.\" in front of the namespace.
    std::u16string_view path(resource);
    if (path.starts_with(u"\\\\.\\")) path.remove_prefix(4);
    if (!SameName(path, u"root\\cimv2")) return WBEM_E_INVALID_NAMESPACE;
    *made = new Services();
    return WBEM_S_NO_ERROR;
  }
};

}  // namespace

HRESULT CreateWbemLocatorObject(REFIID iid, void** object) {
  auto* made = new Locator();
  const HRESULT result = made->QueryInterface(iid, object);
  made->Release();
  return result;
}

}  // namespace standin
