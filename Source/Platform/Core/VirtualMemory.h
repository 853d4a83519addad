// Test hooks of the stand-in's virtual memory (VirtualAlloc, VirtualFree,
// VirtualQuery in VirtualMemory.cpp).
#pragma once

#include <cstddef>

namespace standin {

// Makes new regions fail with ERROR_NOT_ENOUGH_MEMORY: the next
// `failNextCount` requests fail whatever their size, and every request of
// more than `failAboveBytes` bytes fails (0 = no size limit). Commits inside
// an existing reservation are not affected.
void SetVirtualAllocFailuresForTests(int failNextCount, std::size_t failAboveBytes);
// Clears both rules.
void ClearVirtualAllocFailuresForTests();
// The size of the largest new region asked for since the last call (those
// refused by the rules above too), in whole pages; 0 when none was. Starts
// again from 0.
std::size_t TakeLargestVirtualAllocRequestForTests();
// Regions currently reserved through VirtualAlloc.
int GetVirtualRegionCountForTests();

}  // namespace standin
