/*
 * Maps group-type strings and modes to display text through the localizations object, fetched anew
 * on each call.
 */
#include "base/service_labels.h"

#include "enum/enum_traits.h"
#include "l10n/app_localizations.h"

namespace qv {

QString zentorraGroupTypeLabel(const QString& type) {
    const AppLocalizations& l = currentAppLocalizations();
    // The comparison is case-sensitive: "selector" matches nothing and comes back as given.
    if (type == QLatin1String("Selector")) return l.ztGroupSelector();
    if (type == QLatin1String("URLTest")) return l.ztGroupUrlTest();
    if (type == QLatin1String("Fallback")) return l.ztGroupFallback();
    if (type == QLatin1String("LoadBalance")) return l.ztGroupLoadBalance();
    if (type == QLatin1String("Relay")) return l.ztGroupRelay();
    return type;
}

QString zentorraModeLabel(Mode mode) {
    const auto name = enumName(mode);
    // The length is passed explicitly, so no terminating null is needed.
    return currentAppLocalizations().forMode(QString::fromUtf8(name.data(), qsizetype(name.size())));
}

} // namespace qv
