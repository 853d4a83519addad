#include "Graphics/RecordDeviceSetting.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "standin/d3d11record.h"
#include "standin/d3d9record.h"

namespace standin {

RecordGraphicsDevice ParseRecordGraphicsDevice(const char* value) {
  if (value == nullptr || *value == '\0') return RecordGraphicsDevice::None;
  const std::string_view text = value;
  if (text == "record-d3d11") return RecordGraphicsDevice::D3D11;
  if (text == "record-d3d9") return RecordGraphicsDevice::D3D9;
  std::fprintf(stderr, "STANDIN_GRAPHICS_DEVICE: unknown device \"%s\" (record-d3d11, record-d3d9)\n", value);
  return RecordGraphicsDevice::None;
}

RecordGraphicsDevice ApplyRecordGraphicsDeviceSetting() {
  const RecordGraphicsDevice device = ParseRecordGraphicsDevice(std::getenv("STANDIN_GRAPHICS_DEVICE"));
  // Every renderer paces its presents by the display's vertical blank
  // through the DirectDraw object (the Direct3D 9 back end also measures
  // the refresh with it and does not start without it). Its blank follows
  // the host display's refresh rate on the host clock, headless included.
  d3d9record::RegisterDirectDraw();
  switch (device) {
    case RecordGraphicsDevice::D3D11: {
      d3d11record::Options options;
      options.keepJournal = false;
      d3d11record::Register(options);
      break;
    }
    case RecordGraphicsDevice::D3D9: {
      d3d9record::Options options = d3d9record::DefaultOptions();
      options.keepJournal = false;
      d3d9record::Register(options);
      break;
    }
    case RecordGraphicsDevice::None:
      break;
  }
  return device;
}

}  // namespace standin
