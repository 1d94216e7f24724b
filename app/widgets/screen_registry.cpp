/*
 * Keeps the screens in a list in registration order, searched linearly by route, page label or
 * overlay, with a hash of openers beside it. The add overloads each fill a Screen and hand it to
 * insert, which asserts its keys are new. Building calls the found screen's builder; open first
 * picks between an opener, a main page, a panel and a pushed page. Pointers from find lead into
 * the list, so a later add may invalidate them.
 */
#include "widgets/screen_registry.h"

#include "widgets/navigator.h"

#include <QWidget>

namespace qv {

namespace {

// Routes are spelled in kebab case: userCenter -> user-center.
QString screenRouteOf(std::string_view name) {
    QString route;
    for (const char ch : name) {
        // Each ASCII capital becomes a dash and its lower case letter, wherever it stands, so a
        // leading capital would give a leading dash.
        if (ch >= 'A' && ch <= 'Z') {
            route += QLatin1Char('-');
            route += QLatin1Char(char(ch - 'A' + 'a'));
        } else {
            route += QLatin1Char(ch);
        }
    }
    return route;
}

} // namespace

void ScreenRegistry::add(PageLabel label, ScreenBuilder build) {
    const auto name = enumName(label);
    insert({screenRouteOf(name), label, std::nullopt, std::move(build), {}});
}

void ScreenRegistry::add(QString route, ScreenBuilder build, ScreenArgBuilder buildWith) {
    insert({std::move(route), std::nullopt, std::nullopt, std::move(build), std::move(buildWith)});
}

void ScreenRegistry::add(ContentOverlay overlay, ScreenBuilder build) {
    Q_ASSERT_X(overlay != ContentOverlay::none, "ScreenRegistry::add", "none has no panel");
    insert({screenRouteOf(enumName(overlay)), std::nullopt, overlay, std::move(build), {}});
}

// The assertions run before the append, or the screen would find itself. Where they are compiled
// out, a duplicate is stored but find keeps returning the earlier entry.
void ScreenRegistry::insert(Screen screen) {
    Q_ASSERT_X(screen.build, "ScreenRegistry::add", "a screen needs a builder");
    Q_ASSERT_X(!find(screen.route), "ScreenRegistry::add", "the route is registered already");
    Q_ASSERT_X(!screen.label || !find(*screen.label), "ScreenRegistry::add",
               "the label is registered already");
    Q_ASSERT_X(!screen.overlay || !find(*screen.overlay), "ScreenRegistry::add",
               "the overlay is registered already");
    screens_.append(std::move(screen));
}

// A screen without a label holds an empty optional, which equals no label, so it is passed over.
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

bool ScreenRegistry::open(const QString& route, ViewContext& ctx, QWidget* from, ScreenOpening how) const {
    const Screen* s = find(route);
    // An argument forces the page, since openers, goTo and showPanel have no parameter to carry
    // it.
    const bool asPage = how.asPage || how.arg.isValid();
    if (!asPage) {
        // Looked up before the screen is required, so a route with only an opener still opens.
        if (const auto it = openers_.constFind(route); it != openers_.constEnd()) {
            it.value()(ctx, from);
            return true;
        }
        if (!s) return false;
        if (s->label && navigation_.goTo) {
            navigation_.goTo(ctx, *s->label);
            return true;
        }
        // A refusal by showPanel, or no showPanel at all, falls through to pushing the page.
        if (s->overlay && navigation_.showPanel && navigation_.showPanel(ctx, *s->overlay)) return true;
    }
    if (!s) return false;
    // A copy of the builders: a caller's push may build later.
    ScreenPage build = [plain = s->build, buildWith = s->buildWith, &ctx, arg = how.arg]() -> QWidget* {
        // An argument for a screen without buildWith is dropped and the plain builder runs. ctx is
        // held by reference, so it must outlive a push that builds later.
        return arg.isValid() && buildWith ? buildWith(ctx, arg, nullptr) : plain(ctx, nullptr);
    };
    // True here means the builder was handed over, not that a page was made.
    if (how.push) {
        how.push(std::move(build));
        return true;
    }
    QWidget* page = build();
    if (!page) return false;
    auto pushing = how.fadeOnly ? pushPage(ctx, from, page, false) : pushPage(ctx, from, page);
    Q_UNUSED(pushing);
    return true;
}

MainPageBuilder ScreenRegistry::pages() const {
    // Captures this, so screens added later are found too.
    return [this](ViewContext& ctx, PageLabel label, QWidget* parent) { return page(label, ctx, parent); };
}

} // namespace qv
