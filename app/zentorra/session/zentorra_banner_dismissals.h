#pragma once

// The remote banners the user dismissed, remembered across runs in the preference store of the state's
// actions (nothing is remembered without one).

#include "base/state.h"

#include <QString>
#include <QStringList>

namespace qv {

// The dismissed banner ids in the order they were dismissed; the last 20 are stored.
class Dismissed : public AutoDisposeNotifierMixin<QStringList> {
public:
    static constexpr int kStored = 20;
    static constexpr char kKey[] = "ob_banner_dismissed_v1";
    QStringList build() override { return {}; }
    void didBuild() override;
    void add(const QString& id);
};
extern const NotifierProvider<Dismissed> dismissedProvider;

} // namespace qv
