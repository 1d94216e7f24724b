#pragma once

// What the developer page does to the stores as a whole: the clean-up of files no record owns, and clearing
// every datum the client keeps. Implemented over the run's wiring (run/store_action.h), which reaches what
// every feature keeps.

#include <QCoroTask>

namespace qv {

class StorePort {
public:
    virtual ~StorePort() = default;
    // Deletes the profile, provider and script files that no stored profile or script owns.
    virtual QCoro::Task<void> pruneFiles() = 0;
    // Removes the settings, every stored secret, the database and the profile and script files, then exits.
    virtual QCoro::Task<void> clearAll() = 0;
};

} // namespace qv
