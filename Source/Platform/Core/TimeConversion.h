// Conversions between host time and Windows FILETIME / SYSTEMTIME values,
// shared by the stand-in's time and file functions.
#pragma once

#include <cstdint>

#include "standin/types.h"

namespace standin::core {

// 100-ns ticks since 1601-01-01 UTC of a time given in nanoseconds since
// 1970-01-01 UTC (0 for times before 1601).
std::uint64_t UnixNanosecondsToFileTicks(std::int64_t nanoseconds);
FILETIME TicksToFileTime(std::uint64_t ticks);
std::uint64_t FileTimeToTicks(const FILETIME& fileTime);
// The calendar form of a tick count; false when the count is above
// 0x7FFFFFFFFFFFFFFF, which Windows refuses.
bool TicksToSystemTime(std::uint64_t ticks, SYSTEMTIME& out);
// The local time zone's offset from UTC, in seconds, at the given moment.
std::int64_t LocalOffsetSeconds(std::int64_t unixSeconds);

}  // namespace standin::core
