#pragma once

// The in-app log and the request list, as bounded lists.

#include "base/state.h"
#include "models/app_state.h"

namespace qv {

class Logs : public AutoDisposeNotifierMixin<FixedList<Log>> {
public:
    // Warnings and errors go to the issue log first, always; then, while mounted, the entry is appended.
    void add(const Log& entry);
};
class Requests : public AutoDisposeNotifierMixin<FixedList<TrackerInfo>> {
public:
    void addRequest(const TrackerInfo& request);
};

extern const NotifierProvider<Logs> logsProvider;
extern const NotifierProvider<Requests> requestsProvider;

} // namespace qv
