#include "widgets/screen_registry.h"

#include <QWidget>

namespace qv {

void ScreenRegistry::add(PageLabel label, ScreenBuilder build) {
    const auto name = enumName(label);
    insert({QString::fromUtf8(name.data(), qsizetype(name.size())), label, std::nullopt, std::move(build)});
}

void ScreenRegistry::add(QString route, ScreenBuilder build) {
    insert({std::move(route), std::nullopt, std::nullopt, std::move(build)});
}

void ScreenRegistry::add(ContentOverlay overlay, ScreenBuilder build) {
    Q_ASSERT_X(overlay != ContentOverlay::none, "ScreenRegistry::add", "none has no panel");
    const auto name = enumName(overlay);
    insert({QString::fromUtf8(name.data(), qsizetype(name.size())), std::nullopt, overlay, std::move(build)});
}

void ScreenRegistry::insert(Screen screen) {
    Q_ASSERT_X(screen.build, "ScreenRegistry::add", "a screen needs a builder");
    Q_ASSERT_X(!find(screen.route), "ScreenRegistry::add", "the route is registered already");
    Q_ASSERT_X(!screen.label || !find(*screen.label), "ScreenRegistry::add",
               "the label is registered already");
    Q_ASSERT_X(!screen.overlay || !find(*screen.overlay), "ScreenRegistry::add",
               "the overlay is registered already");
    screens_.append(std::move(screen));
}

const Screen* ScreenRegistry::find(PageLabel label) const {
    for (const Screen& s : screens_)
        if (s.label == label) return &s;
    return nullptr;
}

const Screen* ScreenRegistry::find(const QString& route) const {
    for (const Screen& s : screens_)
        if (s.route == route) return &s;
    return nullptr;
}

const Screen* ScreenRegistry::find(ContentOverlay overlay) const {
    for (const Screen& s : screens_)
        if (s.overlay == overlay) return &s;
    return nullptr;
}

QWidget* ScreenRegistry::panel(ContentOverlay overlay, ViewContext& ctx, QWidget* parent) const {
    const Screen* s = find(overlay);
    return s ? s->build(ctx, parent) : nullptr;
}

QWidget* ScreenRegistry::build(const QString& route, ViewContext& ctx, QWidget* parent) const {
    const Screen* s = find(route);
    return s ? s->build(ctx, parent) : nullptr;
}

QWidget* ScreenRegistry::page(PageLabel label, ViewContext& ctx, QWidget* parent) const {
    if (const Screen* s = find(label)) return s->build(ctx, parent);
    return fallback_ ? fallback_(ctx, label, parent) : nullptr;
}

void ScreenRegistry::addOpener(QString route, ScreenOpener open) {
    Q_ASSERT_X(open && !openers_.contains(route), "ScreenRegistry::addOpener", "a new route with an opener");
    openers_.insert(std::move(route), std::move(open));
}

bool ScreenRegistry::open(const QString& route, ViewContext& ctx, QWidget* from) const {
    const auto it = openers_.constFind(route);
    if (it == openers_.constEnd()) return false;
    it.value()(ctx, from);
    return true;
}

MainPageBuilder ScreenRegistry::pages() const {
    return [this](ViewContext& ctx, PageLabel label, QWidget* parent) { return page(label, ctx, parent); };
}

} // namespace qv
