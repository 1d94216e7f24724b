// The proxies page in both layouts over groups of thousands of proxies, with every delay look.

#include "checks/screen_checks.h"
#include "database/storage_notifiers.h"
#include "models/view_proxies.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"
#include "providers/state/proxies_state.h"
#include "views/proxies/proxies_list_view.h"
#include "views/proxies/proxies_view.h"
#include "widgets/screen_gallery.h"
#include "widgets/screen_routes.h"
#include "widgets/view_context.h"

#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace proxies_gallery {

using namespace qv;

// Seeds a state scope with one profile, seven proxy groups and a delay for most members, then
// builds the proxies page on top of it. Members are generated from their index, so names, types
// and delays come out the same on each run. The constructor fills the state first and builds the
// page second. What needs the finished page is left to a zero timer: opening the group picker,
// unfolding groups and scrolling. The layout type and two flags, set by each registration, decide
// which of these steps take effect.
const char* const kRegions[] = {"HK",     "Singapore", "Japan", "Korea", "Netherlands",
                                "London", "Germany",   "TW",    "US",    "Brazil"};
// Indexed with i % 6, and the regions above with i % 10, so those literals must follow the array
// lengths: after a removal the old literal would read past the end. Pairs of region and type
// repeat after 30 members.
const char* const kTypes[] = {"Shadowsocks", "Vmess", "Trojan", "Hysteria2", "Vless", "Tuic"};

// Builds n sample members. The padded number is i + 1, so i = 2 with the prefix Edge gives "Japan
// Edge 0003" of type Trojan. The number keeps names distinct within one call and the prefix keeps
// them distinct between groups, which matters because selections and delays go by name.
QList<Proxy> members(const QString& prefix, int n) {
    QList<Proxy> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(Proxy{QStringLiteral("%1 %2 %3")
                             .arg(QString::fromLatin1(kRegions[i % 10]), prefix)
                             .arg(i + 1, 4, 10, QLatin1Char('0')),
                         QString::fromLatin1(kTypes[i % 6]), std::nullopt});
    return out;
}

// Takes the members by value and moves them in. Without a now argument the group carries no
// current member.
Group group(const QString& name, GroupType type, QList<Proxy> all, std::optional<QString> now = {}) {
    Group g;
    g.name = name;
    g.type = type;
    g.all = std::move(all);
    g.now = std::move(now);
    return g;
}

// An inline icon: a disc of the colour with a white mark, as a subscription's group icons come.
QString discIcon(const char* color) {
    // The colour is pasted into the fill attribute as it stands, so it must be a valid SVG colour
    // such as #3F7FE0.
    const QByteArray svg = QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 48 48'>"
                                      "<circle cx='24' cy='24' r='22' fill='") +
                           color +
                           "'/><path d='M14 25l7 7 13-15' stroke='white' stroke-width='5' fill='none' "
                           "stroke-linecap='round' stroke-linejoin='round'/></svg>";
    // Base64 keeps the colour's '#' out of the URI, where a raw one would start a fragment.
    return QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(svg.toBase64());
}

// A page over its own state scope: the seeded groups, profile and delays.
class ProxiesGallery : public QWidget {
public:
    // picker has an effect only where the page has a tab view, scrolled only where it has a list
    // view.
    ProxiesGallery(ScreenFrame& f, ProxiesType type, bool scrolled, bool picker = false) : QWidget(f.window) {
        // The groups' names are the user's configuration, in the page and in its sheets alike.
        declareSampleData(f.window,
                          {QStringLiteral("Auto"), QStringLiteral("Balance"), QStringLiteral("Fallback")});
        Profile profile = Profile::normal(QStringLiteral("Gallery"));
        profile.currentGroupName = QStringLiteral("Proxy");
        // Both selections name generated members: index 2 of the Edge run and index 8 of the Fast
        // run. A new prefix or region order would leave them pointing at nothing.
        profile.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("Japan Edge 0003"));
        profile.selectedMap.insert(QStringLiteral("Auto"), QStringLiteral("US Fast 0009"));
        profile.unfoldSet.insert(QStringLiteral("Proxy"));
        profile.unfoldSet.insert(QStringLiteral("Auto"));
        ProxiesStyleProps style;
        style.type = type;
        // The scope lies over the frame's state. The profile list and the current id are seeded
        // together so that the id finds its profile.
        state_ = std::make_unique<StateContainer>(
            f.ctx.state(),
            QList<StateSeed>{profilesProvider.seed({profile}),
                             currentProfileIdProvider.seed(std::optional<qint64>(profile.id.value())),
                             isStartProvider.seed(false)});
        ctx_ = new ViewContext(
            {state_.get(), &f.ctx.theme(), &f.ctx.render(), nullptr, nullptr, &f.ctx.elements()}, this);
        ctx_->setOverlay(f.ctx.overlay());
        // Set before the page is built, so the page starts in the requested layout.
        state_->notifier(proxiesStyleSettingProvider).setValue(style);

        // Two of these names, Auto and the one with the shield, are also names of groups below, so
        // the first group holds other groups as well as plain proxies.
        QList<Proxy> head = {Proxy{QStringLiteral("━━ 剩余流量：182.4 GB ━━"), QStringLiteral("Direct"), {}},
                             Proxy{QStringLiteral("🛡 自动选择"), QStringLiteral("URLTest"), {}},
                             Proxy{QStringLiteral("Auto"), QStringLiteral("URLTest"), {}},
                             Proxy{QStringLiteral("🇫🇷 Paris Edge"), QStringLiteral("Trojan"), {}}};
        QList<Proxy> proxy = head + members(QStringLiteral("Edge"), 3000);
        // The order counts: the icons are given by index 0, 1 and 3, and the timer scrolls to the
        // header at index 1.
        QList<Group> groups = {
            group(QStringLiteral("Proxy"), GroupType::Selector, proxy),
            group(QStringLiteral("Auto"), GroupType::URLTest, members(QStringLiteral("Fast"), 2000),
                  QStringLiteral("US Fast 0004")),
            group(QStringLiteral("🛡 自动选择"), GroupType::URLTest,
                  members(QStringLiteral("Auto"), 40)),
            group(QStringLiteral("Residential Lines"), GroupType::Fallback,
                  members(QStringLiteral("Home"), 400)),
            group(QStringLiteral("Balance"), GroupType::LoadBalance, members(QStringLiteral("Pool"), 60)),
            group(QStringLiteral("Streaming"), GroupType::Selector, members(QStringLiteral("Media"), 90)),
            group(QStringLiteral("Relay Chain"), GroupType::Relay, members(QStringLiteral("Hop"), 3)),
        };
        // Some groups bring an icon; the others show the placeholder.
        groups[0].icon = discIcon("#3F7FE0");
        groups[1].icon = discIcon("#2EA66B");
        groups[3].icon = discIcon("#D9822B");
        state_->notifier(groupsProvider).setValue(groups);

        // Every look: measured fast and slow, failed, running, untested.
        const QString url = state_->read(appSettingProvider).testUrl;
        auto& delays = state_->notifier(delayDataSourceProvider);
        for (const Group& g : groups)
            for (int i = 0; i < g.all.size(); ++i) {
                // Indexes 6, 13, 20 and so on get no entry at all, which is the untested look. In
                // the first group the four handwritten proxies shift the count, so its selected
                // member, Japan Edge 0003, sits at index 6 and has no delay.
                if (i % 7 == 6) continue;
                // Remainders 0 to 2 give 60 to 559: index 8 has remainder 1 and gets 60 + 296 =
                // 356. Remainder 3 gives 640 plus the index, so 643 at index 3. Remainders 4 and 5
                // give the special values 0 and -1.
                const qint64 v = i % 7 == 5   ? -1
                                 : i % 7 == 4 ? 0
                                 : i % 7 == 3 ? 640 + i
                                              : 60 + (i * 37) % 500;
                delays.setDelay(Delay{g.all[i].name, url, v});
            }

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        auto* page = qobject_cast<ProxiesView*>(f.screen(routes::kProxies, ctx_));
        column->addWidget(page);
        // The renderer's scope does not carry the profile's unfolded groups through; unfold two by hand.
        QTimer::singleShot(0, page, [page, scrolled, picker] {
            if (picker && page->tabView()) page->tabView()->openGroupPicker();
            auto* list = page->listView();
            if (!list) return;
            // Hands the list its own groups back with a new unfolded set. A page wider than 600
            // gets four columns, one of 600 or less gets two. This must come before the header
            // offsets are read, since unfolding moves the later headers down.
            list->setContent(list->groups(),
                             OrderedSet<QString>{QStringLiteral("Proxy"), QStringLiteral("Auto")},
                             page->width() > 600 ? 4 : 2, ProxyCardType::expand);
            if (!scrolled) return;
            // Just before the second header pushes the pinned one away.
            const auto& offsets = list->layout().headerOffsets();
            // At least three headers are needed. With the second header at 9000 and a header
            // height of 60 the value is 8970, which leaves that header half its height below the
            // top edge.
            if (offsets.size() > 2)
                list->verticalScrollBar()->setValue(int(offsets[1] - list->layout().headerHeight() / 2));
        });
    }

private:
    // Owned here; the view context is given a plain pointer to it.
    std::unique_ptr<StateContainer> state_;
    ViewContext* ctx_;
};

// A namespace-scope object: its constructor takes the name, the route and a factory that creates a
// new gallery on each call.
ScreenRegistration tabs(QStringLiteral("proxies_tab"), routes::kProxies,
                        [](ScreenFrame& f) { return new ProxiesGallery(f, ProxiesType::tab, false); });
ScreenRegistration list(QStringLiteral("proxies_list"), routes::kProxies,
                        [](ScreenFrame& f) { return new ProxiesGallery(f, ProxiesType::list, false); });
// The tab layout again, with the picker flag set so that the timer opens the group picker.
ScreenRegistration picker(QStringLiteral("proxies_group_picker"), routes::kProxies, [](ScreenFrame& f) {
    return new ProxiesGallery(f, ProxiesType::tab, false, true);
});
// The only registration that sets scrolled, and so the only one to reach the scroll step.
ScreenRegistration pushed(QStringLiteral("proxies_list_pinned"), routes::kProxies,
                          [](ScreenFrame& f) { return new ProxiesGallery(f, ProxiesType::list, true); });

} // namespace proxies_gallery
