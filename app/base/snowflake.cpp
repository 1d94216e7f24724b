#include "base/snowflake.h"

#include <stdexcept>
#include <string>

namespace qv {

qint64 Snowflake::nowMillis() const {
    const qint64 us = (clock_ ? *clock_ : Clock::instance()).nowMicros();
    // Floor, also before 1970: -1500 µs is -2 ms.
    return us >= 0 ? us / 1000 : -((-us + 999) / 1000);
}

qint64 Snowflake::id() {
    qint64 now = nowMillis();
    if (now < lastTimestamp_) {
        throw std::invalid_argument("Clock moved backwards. Refusing to generate id for " +
                                    std::to_string(lastTimestamp_ - now) + " milliseconds");
    }
    if (now == lastTimestamp_) {
        sequence_ = (sequence_ + 1) & kSequenceMask;
        if (sequence_ == 0) {
            // The millisecond is used up: spin until the clock reaches the next one.
            while (now <= lastTimestamp_)
                now = nowMillis();
        }
    } else {
        sequence_ = 0;
    }
    lastTimestamp_ = now;
    return ((now - kEpochMillis) << (kNodeBits + kSequenceBits)) | (kNodeId << kSequenceBits) | sequence_;
}

Snowflake& snowflake() {
    static Snowflake generator;
    return generator;
}

} // namespace qv
