#pragma once

// Identifiers that an element makes for itself (a selection key, a layer).

#include <QString>

namespace qv {

class Clock;

// A fresh identifier: the time in microseconds followed by 8 random lower-case letters.
QString freshElementId(const Clock& clock);

} // namespace qv
