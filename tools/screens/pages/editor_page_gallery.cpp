// The code editor page over a seeded profile: as opened for editing, with the find bar counting a query, and
// the read-only preview of a profile while it loads and once its configuration is there.

#include "checks/screen_checks.h"
#include "views/editor/editor_find.h"
#include "views/editor/editor_page.h"
#include "views/editor/preview_profile_view.h"
#include "widgets/navigator.h"
#include "widgets/screen_gallery.h"
#include "widgets/view_context.h"

#include <QLabel>
#include <QLineEdit>

namespace editor_page_gallery {

using namespace qv;

const QString kSeedYaml = QStringLiteral(R"(# A profile as a subscription serves it
mixed-port: 7890
allow-lan: false
mode: rule
log-level: info
ipv6: true
dns:
  enable: true
  enhanced-mode: fake-ip
  nameserver:
    - https://doh.pub/dns-query
    - 223.5.5.5
proxies:
  - name: "HK 01"
    type: ss
    server: hk01.example.net
    port: 8388
    cipher: aes-128-gcm
    password: "secret"
    udp: true
  - name: "JP 02"
    type: trojan
    server: jp02.example.net
    port: 443
    password: "secret"
    sni: jp02.example.net
proxy-groups:
  - name: Proxy
    type: select
    proxies: [Auto, "HK 01", "JP 02", DIRECT]
  - name: Auto
    type: url-test
    url: https://www.gstatic.com/generate_204
    interval: 300
    proxies: ["HK 01", "JP 02"]
rules:
  - DOMAIN-SUFFIX,google.com,Proxy
  - DOMAIN-KEYWORD,proxy,Proxy
  - IP-CIDR,192.168.0.0/16,DIRECT,no-resolve
  - GEOIP,CN,DIRECT
  - MATCH,Proxy
)");

// The page pushed over a root, as its opener pushes it, so that its bar has a back button.
QWidget* pushed(ScreenFrame& f, QWidget* page) {
    auto* nav = new Navigator(f.ctx, new QLabel, nullptr);
    QMetaObject::invokeMethod(
        nav, [nav, page] { nav->push(page); }, Qt::QueuedConnection);
    return nav;
}

EditorPageProps editableProps() {
    EditorPageProps props;
    props.title = QStringLiteral("Subscription");
    props.content = kSeedYaml;
    props.languages = {Language::yaml};
    props.titleEditable = true;
    props.supportRemoteDownload = true;
    props.onSave = [](EditorPage&, const QString&, const QString&) {};
    return props;
}

Profile galleryProfile() {
    Profile p;
    p.id = ProfileId(1);
    p.label = QStringLiteral("Subscription");
    return p;
}

// The document in the editor is the user's.
template <typename Page> Page* withDocument(Page* page) {
    if (QWidget* editor = page->template findChild<QWidget*>(QStringLiteral("codeEditor")))
        declareSampleData(editor);
    return page;
}

qv::ScreenRegistration editing(QStringLiteral("editor_page"), [](ScreenFrame& f) {
    return pushed(f, withDocument(new EditorPage(f.ctx, editableProps())));
});

qv::ScreenRegistration finding(QStringLiteral("editor_page_find"), [](ScreenFrame& f) {
    auto* page = new EditorPage(f.ctx, editableProps());
    page->findPanel()->openAndFocus();
    page->findPanel()->input()->setText(QStringLiteral("proxy"));
    page->find()->next();
    return pushed(f, withDocument(page));
});

qv::ScreenRegistration previewLoading(QStringLiteral("profile_preview_loading"), [](ScreenFrame& f) {
    return pushed(f, new PreviewProfileView(f.ctx, galleryProfile())); // no connection: it stays loading
});

qv::ScreenRegistration preview(QStringLiteral("profile_preview"), [](ScreenFrame& f) {
    auto* page = new PreviewProfileView(f.ctx, galleryProfile());
    page->setContent(kSeedYaml);
    return pushed(f, withDocument(page));
});

} // namespace editor_page_gallery
