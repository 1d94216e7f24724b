#pragma once

// The busy flags: one per kind of work, and one per profile or provider being updated.

#include "base/state.h"
#include "models/app_state.h"
#include "models/state_family.h"

namespace qv {

class Clock;

// A busy flag per kind of work. It stays on for at least one second after each start: a stop within that
// second writes false only when the second is over and no start came in between.
class Loading : public AutoDisposeNotifierMixin<bool> {
public:
    explicit Loading(LoadingTag tag) : tag_(tag) {}
    LoadingTag tag() const { return tag_; }

    // On the process-wide clock (Clock::instance()).
    void start();
    // Returns at once; the flag may go off later.
    void stop();

private:
    LoadingTag tag_;
    std::optional<qint64> startedAt_; // wall-clock milliseconds
    quint64 timer_ = 0;
    Clock* timerClock_ = nullptr;
};
// True while one profile ("profile_" + id) or one provider ("provider_" + name) is being updated.
class IsUpdating : public AutoDisposeNotifierMixin<bool> {
public:
    explicit IsUpdating(QString key) : key_(std::move(key)) {}
    const QString& key() const { return key_; }

private:
    QString key_;
};

extern const NotifierFamily<LoadingTag, Loading> loadingProvider;    // lives for the whole run
extern const NotifierFamily<QString, IsUpdating> isUpdatingProvider; // released when unwatched

} // namespace qv
