// The settings-row kit over the core options the client sets: switch, choice, number, text, list and link
// rows in sections; and a number row's dialog refusing a port outside the listeners' range.

#include "checks/screen_checks.h"
#include "providers/state/config_state.h"
#include "widgets/input_dialog.h"
#include "widgets/overlay_host.h"
#include "widgets/scaffold.h"
#include "widgets/screen_gallery.h"
#include "widgets/settings_rows.h"
#include "widgets/view_context.h"

#include <QTimer>

namespace settings_rows_gallery {

using Page = qv::SettingsPage<qv::PatchClashConfigSetting>;
using qv::AppLocalizations;
using qv::PatchClashConfig;

// Builds a settings page bound to the core configuration and registers it twice: as it stands, and
// with the port dialog open on a refused value. Most rows pair a catalogue title with an accessor
// for one configuration field, so no row needs reading or writing code of its own here. The second
// registration drives the page as a user would, tapping the port row and then filling in the
// dialog in a later timer step. The choice rows show enum names, which the small template
// supplies, rather than translated text.
template <typename T> QString named(const T& value) {
    return QString::fromLatin1(qv::enumName(value));
}

QWidget* corePage(qv::ScreenFrame& f, qv::ListItem** portRow = nullptr) {
    auto* page = new Page(f.ctx, qv::patchClashConfigProvider);
    // Created ahead of its section so that the pointer can also go to the caller; the section
    // below still places the row second.
    qv::ListItem* port = page->numberRow<int>(
        &AppLocalizations::mixedPort, qv::settingsField(&PatchClashConfig::mixedPort), qv::NumberRule::port);
    if (portRow) *portRow = port;
    // The keep-alive row uses NumberRule::any where the port row uses NumberRule::port, and its
    // reset value, 30, is passed as text.
    page->addSection(
        &AppLocalizations::general,
        {page->switchRow(&AppLocalizations::allowLan, qv::settingsField(&PatchClashConfig::allowLan),
                         qv::SettingsText(&AppLocalizations::allowLanDesc)),
         port,
         page->choiceRow<qv::LogLevel>(&AppLocalizations::logLevel,
                                       qv::settingsField(&PatchClashConfig::logLevel),
                                       {qv::LogLevel::debug, qv::LogLevel::info, qv::LogLevel::warning,
                                        qv::LogLevel::error, qv::LogLevel::silent},
                                       named<qv::LogLevel>),
         page->numberRow<int>(&AppLocalizations::keepAliveIntervalDesc,
                              qv::settingsField(&PatchClashConfig::keepAliveInterval), qv::NumberRule::any,
                              {.label = qv::SettingsText(&AppLocalizations::interval),
                               .suffix = qv::SettingsText(&AppLocalizations::seconds),
                               .resetValue = QStringLiteral("30")})});
    // These fields lie one level deeper, so the accessor takes two steps: dns in the
    // configuration, then the member inside it.
    page->addSection(
        QStringLiteral("DNS"),
        {page->textRow(&AppLocalizations::listen,
                       qv::settingsField(&PatchClashConfig::dns, &qv::Dns::listen)),
         page->choiceRow<qv::DnsMode>(
             &AppLocalizations::dnsMode, qv::settingsField(&PatchClashConfig::dns, &qv::Dns::enhancedMode),
             {qv::DnsMode::normal, qv::DnsMode::fakeIp, qv::DnsMode::redirHost, qv::DnsMode::hosts},
             named<qv::DnsMode>),
         page->listRow(&AppLocalizations::defaultNameserver,
                       qv::settingsField(&PatchClashConfig::dns, &qv::Dns::defaultNameserver))});
    page->addSection(&AppLocalizations::about, {page->linkRow(QStringLiteral("Website"),
                                                              QUrl(QStringLiteral("https://example.com/")))});
    QWidget* scaffold = qv::CommonScaffold::base(f.ctx, QStringLiteral("Core settings"), {}, page);
    // The rows' titles come from the catalogue; the page's title and the link are the gallery's.
    qv::declareSampleData(scaffold, {QStringLiteral("Core settings"), QStringLiteral("Website")});
    return scaffold;
}

qv::ScreenRegistration rows(QStringLiteral("settings-rows"), [](qv::ScreenFrame& f) { return corePage(f); });

qv::ScreenRegistration invalid(QStringLiteral("settings-rows-invalid-port"), [](qv::ScreenFrame& f) {
    qv::ListItem* port = nullptr;
    QWidget* page = corePage(f, &port);
    // The overlay pointer is copied because the lambda runs after this function has returned. With
    // page as the context, the tap is dropped if the page has been destroyed.
    QTimer::singleShot(0, page, [port, overlay = f.overlay] {
        // The tap opens the dialog. The inner timer gives it a turn of the event loop to appear
        // before its field is looked up.
        port->tap();
        QTimer::singleShot(0, overlay, [overlay] {
            // If no input field is found, nothing is typed and the screen stays as the tap left
            // it.
            if (auto* field = overlay->findChild<qv::InputField*>()) {
                // 80 is a real port number but outside the range the rule accepts. Calling
                // validate() directly brings up the refusal without confirming the dialog.
                field->setText(QStringLiteral("80"));
                field->validate();
            }
        });
    });
    return page;
});

} // namespace settings_rows_gallery
