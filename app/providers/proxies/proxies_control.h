#pragma once

// The proxy actions that the proxies views call: the choice of a member in a group, the group shown and the
// unfolded groups, all stored in the current profile, and the change sent to the core.

#include "models/record.h"

#include <QString>

namespace qv {

class ProxiesControl {
public:
    virtual ~ProxiesControl() = default;
    // Stores the choice in the current profile's selected map (nothing without a profile or when unchanged).
    virtual void updateCurrentSelectedMap(const QString& groupName, const QString& proxyName) = 0;
    // Asks the core for the change after the quiet time, then refreshes the groups.
    virtual void changeProxyDebounce(const QString& groupName, const QString& proxyName) = 0;
    virtual void updateCurrentGroupName(const QString& groupName) = 0;
    virtual void updateCurrentUnfoldSet(const OrderedSet<QString>& names) = 0;
};

} // namespace qv
