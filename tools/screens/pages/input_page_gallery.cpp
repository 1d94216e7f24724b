// The input pages: a list of DNS servers (as opened, and with two rows selected), a map of hosts, and an
// empty list.

#include "widgets/input_page.h"
#include "widgets/navigator.h"
#include "widgets/screen_gallery.h"
#include "widgets/view_context.h"

#include <QLabel>

namespace input_page_gallery {

using namespace qv;

// The page pushed over a root, as the settings open it, so that its bar has a back button.
template <typename Make> QWidget* pushed(ScreenFrame& f, Make make) {
    auto* nav = new Navigator(f.ctx, new QLabel, nullptr);
    QWidget* page = make(f.ctx);
    QMetaObject::invokeMethod(
        nav, [nav, page] { nav->push(page); }, Qt::QueuedConnection);
    return nav;
}

const QStringList kServers = {QStringLiteral("https://doh.pub/dns-query"), QStringLiteral("223.5.5.5"),
                              QStringLiteral("tls://1.1.1.1:853"), QStringLiteral("system")};

qv::ScreenRegistration list(QStringLiteral("input_list_page"), [](ScreenFrame& f) {
    return pushed(
        f, [](ViewContext& ctx) { return new ListInputPage(ctx, QStringLiteral("Name server"), kServers); });
});

qv::ScreenRegistration selecting(QStringLiteral("input_list_selecting"), [](ScreenFrame& f) {
    return pushed(f, [](ViewContext& ctx) {
        auto* page = new ListInputPage(ctx, QStringLiteral("Name server"), kServers);
        page->handleSelected(kServers[1]);
        page->handleSelected(kServers[2]);
        return page;
    });
});

qv::ScreenRegistration map(QStringLiteral("input_map_page"), [](ScreenFrame& f) {
    return pushed(f, [](ViewContext& ctx) {
        MapInputPage::Map hosts;
        hosts.insert(QStringLiteral("mtalk.google.com"), QStringLiteral("108.177.125.188"));
        hosts.insert(QStringLiteral("services.googleapis.cn"), QStringLiteral("services.googleapis.com"));
        hosts.insert(QStringLiteral("localhost"), QStringLiteral("127.0.0.1"));
        return new MapInputPage(ctx, QStringLiteral("Hosts"), hosts);
    });
});

qv::ScreenRegistration empty(QStringLiteral("input_list_empty"), [](ScreenFrame& f) {
    return pushed(
        f, [](ViewContext& ctx) { return new ListInputPage(ctx, QStringLiteral("Bypass domain"), {}); });
});

} // namespace input_page_gallery
