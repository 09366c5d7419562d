#pragma once

namespace virtual_endpoint {

// How late a real-time device itself is for a period's end that comes at `now`, having been due
// at `due`, when the event that told the player of the period went out at `eventSetAt` (all in
// microseconds; `period` the period's length): the later of its clock's waking and the player's
// lost share of the period, or 0 when both are within a tenth of a period. A player on hardware
// is given the whole of each period, from an event set as the period before it ends; a virtual
// device whose clock thread was held up (by the machine, or under Wine by Wine's server, which
// every SetEvent goes through) cannot judge that period, so a device this late waits for the
// player's buffer instead of counting an underrun.
double DeviceLateness(double now, double due, double eventSetAt, double period);

}  // namespace virtual_endpoint
