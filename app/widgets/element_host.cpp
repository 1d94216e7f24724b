#include "widgets/element_host.h"

#include "models/config_parts.h"

#include <QScrollBar>

#include <algorithm>

namespace qv {

std::optional<int> ElementHost::scrollPosition(const QString& key) const {
    const auto it = scrollPositions_.constFind(key);
    if (it == scrollPositions_.constEnd()) return std::nullopt;
    return *it;
}

void keepScrollPosition(ElementHost& host, const QString& key, QScrollBar* bar, QObject* owner) {
    struct Keeping {
        std::optional<int> pending; // a kept position not reached yet
        bool restoring = false;
    };
    auto state = std::make_shared<Keeping>(Keeping{host.scrollPosition(key)});
    const auto restore = [state, bar] {
        if (!state->pending) return;
        state->restoring = true;
        bar->setValue(std::min(*state->pending, bar->maximum()));
        state->restoring = false;
        if (bar->maximum() >= *state->pending) state->pending.reset();
    };
    QObject::connect(bar, &QScrollBar::rangeChanged, owner, restore);
    // A move of the user's (or the range cutting the position) is what is kept from then on.
    QObject::connect(bar, &QScrollBar::valueChanged, owner, [state, &host, key](int value) {
        if (state->restoring) return;
        state->pending.reset();
        host.setScrollPosition(key, value);
    });
    restore();
}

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
