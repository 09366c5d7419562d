/*
 * Returns the larger miss, past due or before one period after eventSetAt, when over a tenth of
 * period; else 0.
 */
#include "virtual_endpoint/device_lateness.h"

#include <algorithm>

namespace virtual_endpoint {

double DeviceLateness(double now, double due, double eventSetAt, double period) {
    const double lateBy = std::max(now - due, eventSetAt + period - now);
    return lateBy > period / 10.0 ? lateBy : 0.0;
}

}  // namespace virtual_endpoint
