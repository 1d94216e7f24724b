/*
 * Remembers scroll positions by key and supplies a plain-value host whose selections can be
 * watched. The position keeper ties a scroll bar's signals to shared state: value changes are
 * written to the host, and range changes retry a position the bar could not reach yet. A new
 * selection is stored first and then passed to the live watches of its key.
 */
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

// Shared with both signal connections, so it outlives a keeper that was only a temporary. The host
// is borrowed and must outlive those connections.
struct ScrollPositionKeeper::Keeping {
    ElementHost& host;
    QScrollBar* bar;
    QString key;
    std::optional<int> pending; // a kept position not reached yet
    // Set around the keeper's own setValue, so that a clipped value does not overwrite the kept
    // one.
    bool restoring = false;

    void restore() {
        if (!pending) return;
        restoring = true;
        // With 500 kept and a maximum of 200, the bar goes to 200 and 500 stays pending; once the
        // maximum is 800 it goes to 500.
        bar->setValue(std::min(*pending, bar->maximum()));
        restoring = false;
        if (bar->maximum() >= *pending) pending.reset();
    }
};

ScrollPositionKeeper::ScrollPositionKeeper(ElementHost& host, QScrollBar* bar, QObject* owner)
    : state_(std::make_shared<Keeping>(Keeping{host, bar, {}, {}})) {
    const std::shared_ptr<Keeping> state = state_;
    QObject::connect(bar, &QScrollBar::rangeChanged, owner, [state] { state->restore(); });
    // A move of the user's (or the range cutting the position) is what is kept from then on.
    QObject::connect(bar, &QScrollBar::valueChanged, owner, [state](int value) {
        if (state->restoring || state->key.isEmpty()) return;
        // Otherwise later growth of the range would pull the bar back to the old position.
        state->pending.reset();
        state->host.setScrollPosition(state->key, value);
    });
}

void ScrollPositionKeeper::setKey(const QString& key) {
    state_->key = key;
    if (key.isEmpty()) {
        state_->pending.reset();
        return;
    }
    state_->pending = state_->host.scrollPosition(key).value_or(0);
    state_->restore();
}

const QString& ScrollPositionKeeper::key() const {
    return state_->key;
}

void keepScrollPosition(ElementHost& host, const QString& key, QScrollBar* bar, QObject* owner) {
    ScrollPositionKeeper(host, bar, owner).setKey(key);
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
    // The lock keeps a watch alive while its apply runs; one ended earlier in the loop is skipped.
    for (const auto& w : watches)
        if (auto live = w.lock(); live && live->key == key) live->apply(selection);
}

ElementWatch BasicElementHost::watchSelection(const QString& key,
                                              std::function<void(const OrderedSet<QString>&)> apply) {
    auto watch = std::make_shared<SelectionWatch>(SelectionWatch{key, std::move(apply)});
    watches_.push_back(watch);
    // Runs before the caller holds the handle, which alone keeps the watch alive afterwards.
    watch->apply(selection(key));
    return watch;
}

} // namespace qv
