// The stand-in's device inventory through the management locator: the
// namespace and class it answers, and the Plug and Play ids of the host's
// pads, where only the pads XInput serves carry "IG_".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/HeadlessHost.h"
#include "Window/Pads.h"
#include "standin/wbemcli.h"

namespace {

using namespace standin;
using ScriptedPad = host::HeadlessHost::ScriptedPad;

// Fills in only the identity fields. The inventory spells these out in upper-case hex: id 11
// becomes 0000000B, and vendor 0x054C with product 0x09CC becomes VID_054C&PID_09CC.
ScriptedPad Pad(std::uint32_t id, bool gamepad, std::uint16_t vendor, std::uint16_t product) {
  ScriptedPad pad;
  pad.info.id = id;
  pad.info.name = u"Pad";
  pad.info.gamepad = gamepad;
  pad.info.vendor = vendor;
  pad.info.product = product;
  return pad;
}

class DeviceInventoryTest : public ::testing::Test {
 protected:
  // Controller places are kept outside the host object, so they are cleared on both sides of a
  // test; a place left taken would change which pads get the mark in the next one.
  void SetUp() override { window::ResetPadSlots(); }
  void TearDown() override { window::ResetPadSlots(); }

  // Every DeviceID of Win32_PNPEntity, taken three at a time.
  std::vector<std::u16string> DeviceIds() {
    std::vector<std::u16string> ids;
    IWbemLocator* locator = nullptr;
    // EXPECT and a null check stand in for ASSERT, which can only be used in a function returning
    // void.
    EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                               reinterpret_cast<void**>(&locator)),
              S_OK);
    if (locator == nullptr) return ids;
    // Unescaped this reads \\.\ROOT\CIMV2. The refusal test connects with root\cimv2, so the
    // local-machine prefix and the letter case make no difference.
    BSTR space = SysAllocString(u"\\\\.\\ROOT\\CIMV2");
    BSTR className = SysAllocString(u"Win32_PNPEntity");
    IWbemServices* services = nullptr;
    EXPECT_EQ(locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services), S_OK);
    EXPECT_EQ(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE),
              S_OK);
    IEnumWbemClassObject* devices = nullptr;
    EXPECT_EQ(services->CreateInstanceEnum(className, 0, nullptr, &devices), S_OK);
    for (;;) {
      IWbemClassObject* objects[3] = {};
      ULONG returned = 0;
      const HRESULT more = devices->Next(WBEM_INFINITE, 3, objects, &returned);
      // A full batch reports no error and a short one WBEM_S_FALSE. Eight devices arrive as 3, 3
      // and 2; a total divisible by three would take one more round that returns none.
      EXPECT_EQ(more, returned == 3 ? WBEM_S_NO_ERROR : WBEM_S_FALSE);
      for (ULONG i = 0; i < returned; ++i) {
        VARIANT value;
        VariantInit(&value);
        EXPECT_EQ(objects[i]->Get(u"DeviceID", 0, &value, nullptr, nullptr), S_OK);
        EXPECT_EQ(value.vt, VT_BSTR);
        // Copies the text before VariantClear frees the BSTR it came from.
        ids.emplace_back(value.bstrVal);
        EXPECT_EQ(VariantClear(&value), S_OK);
        EXPECT_EQ(value.vt, VT_EMPTY);
        // The cleared variant is reused here, for a property that the objects do not have.
        EXPECT_EQ(objects[i]->Get(u"Manufacturer", 0, &value, nullptr, nullptr), WBEM_E_NOT_FOUND);
        // Each object handed out by Next carries a reference that the caller must give back.
        objects[i]->Release();
      }
      if (returned < 3) break;
    }
    devices->Release();
    services->Release();
    locator->Release();
    SysFreeString(space);
    SysFreeString(className);
    return ids;
  }

  testsupport::ScopedHeadlessHost host_;
};

TEST_F(DeviceInventoryTest, OnlyThePadsXInputServesCarryTheMark) {
  // Two gamepads and a joystick; a fifth gamepad finds no controller place.
  host_.host().SetPads({Pad(4, true, 0x045E, 0x028E), Pad(9, false, 0x046D, 0xC215), Pad(11, true, 0x054C, 0x09CC),
                        Pad(12, true, 1, 2), Pad(13, true, 3, 4), Pad(14, true, 0xABCD, 0x1234)});
  const std::vector<std::u16string> ids = DeviceIds();
  // Two fixed devices come first, then the six pads in the order they were set, so pad n of the
  // list is at ids[n + 2].
  ASSERT_EQ(ids.size(), 8u);
  EXPECT_EQ(ids[0], u"ACPI\\PNP0303\\4&1D401FB5&0");
  // The joystick takes no controller place, so pads 4, 11, 12 and 13 fill the four and pad 14 goes
  // without. Both marked ids checked here end in IG_00, so the digits do not tell the places
  // apart.
  EXPECT_EQ(ids[2], u"HID\\VID_045E&PID_028E&IG_00\\7&00000004&0&0000");
  EXPECT_EQ(ids[3], u"HID\\VID_046D&PID_C215\\7&00000009&0&0000");
  EXPECT_EQ(ids[4], u"HID\\VID_054C&PID_09CC&IG_00\\7&0000000B&0&0000");
  EXPECT_EQ(ids[7], u"HID\\VID_ABCD&PID_1234\\7&0000000E&0&0000");
}

TEST_F(DeviceInventoryTest, OtherNamespacesAndClassesAreRefused) {
  IWbemLocator* locator = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                             reinterpret_cast<void**>(&locator)),
            S_OK);
  BSTR other = SysAllocString(u"root\\wmi");
  BSTR space = SysAllocString(u"root\\cimv2");
  BSTR className = SysAllocString(u"Win32_Process");
  IWbemServices* services = nullptr;
  EXPECT_EQ(locator->ConnectServer(other, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services),
            WBEM_E_INVALID_NAMESPACE);
  // A refused connection leaves the pointer null, and the same variable then takes the successful
  // one.
  EXPECT_EQ(services, nullptr);
  ASSERT_EQ(locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services), S_OK);
  IEnumWbemClassObject* devices = nullptr;
  // The namespace is accepted and only the class is wrong, so this refusal comes from the
  // enumeration and not from the connection.
  EXPECT_EQ(services->CreateInstanceEnum(className, 0, nullptr, &devices), WBEM_E_INVALID_CLASS);
  EXPECT_EQ(devices, nullptr);
  services->Release();
  locator->Release();
  for (BSTR text : {other, space, className}) SysFreeString(text);
}

}  // namespace
