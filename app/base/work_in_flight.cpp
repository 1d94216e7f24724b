/*
 * Keeps one process-wide count of living WorkInFlight objects, raised on construction, lowered on
 * destruction.
 */
#include "base/work_in_flight.h"

namespace qv {

namespace {
int workInFlightCount = 0;
} // namespace

int workInFlight() {
    return workInFlightCount;
}

WorkInFlight::WorkInFlight() {
    ++workInFlightCount;
}

WorkInFlight::~WorkInFlight() {
    --workInFlightCount;
}

} // namespace qv
