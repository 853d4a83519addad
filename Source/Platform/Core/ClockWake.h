// Lets a clock that is moved by hand wake the stand-in's timed waits.
#pragma once

namespace standin {
// Called after the host clock's time jumped (a test clock stepped), so that
// waits with a time-out look at the clock again.
void NotifyClockChanged();
}  // namespace standin
