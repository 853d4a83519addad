// Test hook of the stand-in's file writes (WriteFile in Files.cpp): a disk
// that fills up part-way through a write.
#pragma once

#include <cstdint>

namespace standin {

// After `bytesAllowed` more bytes have gone through WriteFile (in any file),
// every further byte fails as on a full disk: the call writes what still
// fits, reports the count written and fails with ERROR_DISK_FULL.
void SetWriteFileBudgetForTests(std::int64_t bytesAllowed);
// Writes succeed again.
void ClearWriteFileBudgetForTests();

}  // namespace standin
