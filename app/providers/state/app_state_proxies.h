#pragma once

// What the core reports of the proxies: the groups, the delay results and their sort counter, the external
// providers, and the search text of a list.

#include "base/state.h"
#include "models/app_state.h"
#include "models/state_family.h"

#include <QCoroTask>

namespace qv {

class SortNum : public AutoDisposeNotifierMixin<int> {
public:
    void add() { setValue(value() + 1); }
};
// Test URL -> proxy name -> delay.
class DelayDataSource : public AutoDisposeNotifierMixin<DelayMap> {
public:
    void setDelay(const Delay& delay);
};
class Groups : public AutoDisposeNotifierMixin<QList<Group>> {};
class Providers : public AutoDisposeNotifierMixin<QList<ExternalProvider>> {
public:
    // Replaces the entry of the provider's name; a provider not in the list is never added.
    void setProvider(const std::optional<ExternalProvider>& provider);
    // Takes the core's list of external providers.
    QCoro::Task<void> syncProviders();
};
// The search text of a list.
class Query : public AutoDisposeNotifierMixin<QString> {
public:
    explicit Query(QueryTag tag) : tag_(tag) {}
    QueryTag tag() const { return tag_; }

private:
    QueryTag tag_;
};

extern const NotifierProvider<SortNum> sortNumProvider;
extern const NotifierProvider<DelayDataSource> delayDataSourceProvider;
extern const NotifierProvider<Groups> groupsProvider;
extern const NotifierProvider<Providers> providersProvider;
extern const NotifierFamily<QueryTag, Query> queryProvider; // released when unwatched

} // namespace qv
