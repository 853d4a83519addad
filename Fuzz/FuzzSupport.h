// Shared pieces of the fuzz targets: a scratch folder per process and a
// check that stops the run with a message when an invariant breaks (a crash
// that libFuzzer records with the input that caused it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// An empty folder made once per process under the system's temp folder, as
// a host path and as a stand-in ("Z:") path.
// The folder is removed when the process ends, by exit or by ExitAtOnce.
const std::string& ScratchHostFolder();
std::u16string ScratchWindowsFolder();

// Ends the process with `status` at once, without the tear-down of the
// library and the process's own objects, after removing the scratch folder.
[[noreturn]] void ExitAtOnce(int status);

// Writes bytes to a host file, replacing it.
void WriteHostFile(const std::string& path, const std::uint8_t* data, std::size_t size);

// Installs a headless host whose message boxes take their default answer
// without writing anything, and forgets the boxes of earlier inputs. Readers
// report damaged files in message boxes; a run shows millions of them.
void QuietMessageBoxes();

// Reports a broken invariant and aborts.
[[noreturn]] void Fail(const char* what);
inline void Check(bool condition, const char* what) {
  if (!condition) Fail(what);
}

}  // namespace fuzzsupport
