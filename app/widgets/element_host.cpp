#include "widgets/element_host.h"

#include "models/config_parts.h"

namespace qv {

ElementWatch BasicElementHost::watchSeedScheme(std::optional<QRgb> seed, bool dark,
                                               std::function<void(const SchemeRoles&)> apply) {
    const QRgb color = seed ? *seed : QRgb(quint32(ThemeProps::kDefaultPrimaryColor));
    apply(buildScheme(color, dark, ThemeProps{}.schemeVariant));
    return {};
}

QCoro::Task<std::optional<bool>> BasicElementHost::showMessage(QString) {
    co_return std::nullopt;
}

void BasicElementHost::setSelection(const QString& key, OrderedSet<QString> selection) {
    selections_.insert(key, selection);
    std::erase_if(watches_, [](const std::weak_ptr<SelectionWatch>& w) { return w.expired(); });
    // A copy: an apply may start or end watches.
    const auto watches = watches_;
    for (const auto& w : watches)
        if (auto live = w.lock(); live && live->key == key) live->apply(selection);
}

ElementWatch BasicElementHost::watchSelection(const QString& key,
                                              std::function<void(const OrderedSet<QString>&)> apply) {
    auto watch = std::make_shared<SelectionWatch>(SelectionWatch{key, std::move(apply)});
    watches_.push_back(watch);
    watch->apply(selection(key));
    return watch;
}

} // namespace qv
