#pragma once

// A once-a-minute tick for texts that age ("3 minutes ago").

#include "base/clock.h"

#include <QObject>

#include <functional>

namespace qv {

class ViewContext;

// Calls build with a tick count that starts at 0 and grows by one every 60 s, while owner lives.
class TickBuilder : public QObject {
    Q_OBJECT
public:
    TickBuilder(ViewContext& ctx, QObject* owner, std::function<void(int tick)> build);
    int tick() const { return tick_; }

private:
    std::function<void(int)> build_;
    Timer timer_;
    int tick_ = 0;
};

} // namespace qv
