#pragma once

namespace virtual_endpoint {

// Sleeps about this many microseconds, to the microsecond where the system allows it. A
// device's periods end on its crystal; Sleep's whole milliseconds would move each period's
// end by up to half a millisecond and leave the player as little as 2 ms of a 3 ms period.
// Under Wine, NtDelayExecution waits with the host's microsecond timers; on Windows it keeps
// the system timer's resolution, as Sleep does.
void SleepMicroseconds(double microseconds);

}  // namespace virtual_endpoint
