#pragma once

// The proxy groups the proxies views show, from the core's flat report of proxies: each group with its
// members in the order the user chose (as reported, by delay, by name), recommended members pinned to the
// front. The resolution of a member through nested groups is in models/core_payloads.h.

#include "enum/enum.h"
#include "models/core_payloads.h"
#include "models/work_records.h"

#include <QCoroTask>

namespace qv {

// The groups of the report in the core's order, each sorted and pinned; on the calling thread.
QList<Group> toGroups(const ComputeGroupsState& state);
// toGroups() in a background worker.
QCoro::Task<QList<Group>> toGroupsTask(ComputeGroupsState state);

// Every group's members ordered by `sortType`, recommended members first; the groups keep their order. For
// the delay order each member's delay state is resolved once.
QList<Group> computeSort(const QString& defaultTestUrl, const DelayMap& delayMap, const QList<Group>& groups,
                         const OrderedMap<QString, QString>& selectedMap, ProxiesSortType sortType);

// The start of the names of recommended members.
QString recommendedProxyPrefix();
bool isRecommendedProxyName(const QString& name);
// The recommended members in their order, then the others in theirs.
QList<Proxy> pinRecommendedFirst(const QList<Proxy>& proxies);

} // namespace qv
