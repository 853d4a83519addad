#include "Graphics/RecordDeviceSetting.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Graphics/D3D11BaseShaderFunctors.h"
#include "standin/d3d11record.h"

namespace standin {

RecordGraphicsDevice ParseRecordGraphicsDevice(const char* value) {
  if (value == nullptr || *value == '\0') return RecordGraphicsDevice::None;
  const std::string_view text = value;
  if (text == "record-d3d11") return RecordGraphicsDevice::D3D11;
  std::fprintf(stderr, "STANDIN_GRAPHICS_DEVICE: unknown device \"%s\" (record-d3d11)\n", value);
  return RecordGraphicsDevice::None;
}

RecordGraphicsDevice ApplyRecordGraphicsDeviceSetting() {
  const RecordGraphicsDevice device = ParseRecordGraphicsDevice(std::getenv("STANDIN_GRAPHICS_DEVICE"));
  switch (device) {
    case RecordGraphicsDevice::D3D11:
      d3d11record::Register();
      // Standing, so that a later Register (a device reset) keeps them.
      d3d11record::AddStandingFunctors(&d3d11basefunctors::RegisterBaseShaderFunctors);
      break;
    case RecordGraphicsDevice::None:
      break;
  }
  return device;
}

}  // namespace standin
