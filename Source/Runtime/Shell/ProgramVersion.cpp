/*
 * Reads the file version resource of the running executable and packs its first two parts into one
 * integer, with 0 for any step that fails.
 */
#include "Runtime/Shell/ProgramVersion.h"

#include <vector>

#include "standin/module.h"
#include "standin/version.h"

namespace GameRuntime {

std::int32_t ProgramVersionValue = 0;

std::int32_t ReadProgramVersion() {
  char path[261] = {};
  standin::GetModuleFileNameA(nullptr, path, sizeof path);
  standin::DWORD handle = 0;
  const standin::DWORD size = standin::GetFileVersionInfoSizeA(path, &handle);
  if (size == 0) return 0;
  std::vector<unsigned char> block(size);
  if (!standin::GetFileVersionInfoA(path, handle, size, block.data())) return 0;
  void* root = nullptr;
  standin::UINT length = 0;
  // The root pointer leads into the block's own bytes, so the block must outlive every read
  // through it.
  if (!standin::VerQueryValueA(block.data(), "\\", &root, &length) || length < sizeof(standin::VS_FIXEDFILEINFO))
    return 0;
  const auto* info = static_cast<const standin::VS_FIXEDFILEINFO*>(root);
  const std::int32_t major = static_cast<std::int32_t>(info->dwFileVersionMS >> 16);
  const std::int32_t minor = static_cast<std::int32_t>(info->dwFileVersionMS & 0xFFFF);
  // The minor part must stay below 1000: 3.1000 would give 300 + 100 = 400, the same as 4.0.
  return major * 100 + minor / 10;
}

void ProgramVersion_Reset() { ProgramVersionValue = ReadProgramVersion(); }

}  // namespace GameRuntime
