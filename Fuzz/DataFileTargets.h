// What the data-file targets share: a file that carries a check byte and
// fails it ends the program by design (renamed, exit code 1), so such inputs
// are left out; every other file either loads or is reported damaged.
#pragma once

#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "Runtime/Data/DataFile.h"

using namespace GameRuntime;

// True when the input may be handed to the loader: its header is readable
// and it asks for no check.
inline bool LoadableWithoutCheck(const std::uint8_t* data, std::size_t size, DataFileKind kind) {
  DataFileHeaderInfo info;
  return ParseDataFileHeader(data, size, kind, &info) && !info.needsCheck;
}

inline std::string ScratchFile(const char* name) { return fuzzsupport::ScratchHostFolder() + "/" + name; }
