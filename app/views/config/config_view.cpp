/*
 * Builds the basic configuration page out of settings rows, each made from a field of a settings
 * record. Most rows edit the core's patch configuration; the test address and the system DNS
 * switch edit the app and network settings, through row makers that share the same page. The
 * access row of the external controller goes beyond a field: it reads, copies and renews the
 * secret through a port, and the renewal runs as a coroutine that may outlast the row. The page
 * finds its rows by object name, so a row must carry its name before anything looks it up.
 */
#include "views/config/config_view.h"

#include "enum/enum_ops.h"
#include "providers/setup/controller_secret.h"
#include "providers/state/config_state.h"
#include "providers/state/global_services.h"
#include "views/config/config_dialogs.h"
#include "views/config/port_dialog.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/input_page.h"
#include "widgets/scaffold.h"
#include "widgets/settings_rows.h"
#include "widgets/view_context.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace qv {

namespace {

using L = AppLocalizations;
using CorePage = SettingsPage<PatchClashConfigSetting>;
using Hosts = OrderedMap<QString, QString>;

// The user agents the UA item offers after "Default" (the empty text).
const QStringList kConfigUserAgents = {QString(), QStringLiteral("zivur-edazo/v2.4.2"),
                                       QStringLiteral("ClashforWindows/0.19.23")};

// A switch over an enumeration field, under its name: on is onValue, off is offValue.
template <typename E>
SettingsField<PatchClashConfig, bool> enumSwitch(SettingsField<PatchClashConfig, E> field, E onValue,
                                                 E offValue) {
    // The switch reads on for onValue alone, so any other value of the enumeration shows as off
    // and stays stored until the switch is moved. With always and off as the pair, on writes
    // always and off writes off. The getter and setter are copied into the closures, because the
    // field passed in is gone once this returns.
    return {[get = field.get, onValue](const PatchClashConfig& c) { return get(c) == onValue; },
            [set = field.set, onValue, offValue](PatchClashConfig& c, const bool& on) {
                set(c, on ? onValue : offValue);
            },
            field.name};
}

// Hands back the row it was given, so that a row can be named in the middle of a section's list.
// The rows named this way are those whose field is built from a bare member pointer.
ListItem* configNamed(ListItem* row, const char* name) {
    row->setObjectName(QString::fromLatin1(name));
    return row;
}

// The secret as shown: a break opportunity after every eight characters, so that a narrow row wraps it
// instead of cutting it (copy gives it whole).
QString wrappableSecret(const QString& secret) {
    // A secret of 20 characters becomes pieces of 8, 8 and 4 with two zero-width spaces between
    // them; one of 8 or fewer comes back unchanged, and an empty one stays empty. The result is
    // for display alone, since the added characters would make it a different secret.
    QString out;
    for (qsizetype i = 0; i < secret.size(); i += 8) {
        if (i > 0) out += QChar(0x200B);
        out += secret.mid(i, 8);
    }
    return out;
}

// Asks first; the new secret is shown when the row is still there. A renewal that fails (the credential
// store refused it) is said, with its cause, and the secret stays as it was.
QCoro::Task<void> renewControllerSecret(ViewContext* ctx, ControllerSecretPort* port,
                                        QPointer<ListItem> alive, std::function<void()> show) {
    // The context and the port are plain pointers and must outlive the coroutine; only the row is
    // guarded.
    auto asking = askToConfirm(*ctx, ctx->l10n().newSecretTip());
    const bool confirmed = co_await std::move(asking);
    // The row may be destroyed while the question is open, so it is looked at again after the
    // wait. A refusal or a vanished row ends here, before the port is asked for anything.
    if (!confirmed || !alive) co_return;
    // With services the renewal runs inside safeRun, not silenced and under a title of its own,
    // which is how a failure gets told. Without them it is awaited directly, and an exception from
    // it leaves this coroutine for whoever runs it.
    if (GlobalServices* services = ctx->services()) {
        SafeRunOptions options;
        options.silence = false;
        options.title = ctx->l10n().newSecret();
        auto making = services->safeRun<QString>([port] { return port->renew(); }, std::move(options));
        co_await std::move(making);
    } else {
        auto making = port->renew();
        co_await std::move(making);
    }
    // A second check, because the renewal is another wait during which the row can go, and show
    // works on plain pointers to the row and its buttons. The outcome of the renewal is not
    // examined: show reads the port again and so displays whatever secret it then holds.
    if (alive) show();
}

// The access row under the external-controller switch: the address and secret masked until shown, copy, and
// a new secret after a question. Shown only while the controller is open.
ListItem* controllerSecretRow(ViewContext& ctx, CorePage& page) {
    // The row is bound to the controller's status only to follow it: it becomes visible on open
    // and hidden on every other value, and it writes nothing to that field.
    auto* row = page.fieldRow<ExternalControllerStatus>(
        &L::controllerSecret, settingsField(&PatchClashConfig::externalController),
        [](ListItem* row, const ExternalControllerStatus& status) {
            row->setVisible(status == ExternalControllerStatus::open);
        });
    configNamed(row, "controllerSecret");
    ControllerSecretPort* port = ctx.ports().controllerSecret;
    // Shared, since show and the reveal handler are separate closures with copies of their own: a
    // flip made in one must be seen by the others. It starts masked and is stored nowhere else, so
    // a newly built page is masked again.
    auto revealed = std::make_shared<bool>(false);
    auto* actions = new QWidget(row);
    auto* box = new QHBoxLayout(actions);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    // Captures by reference, so it may be called only while this function runs. The order of the
    // calls is the order of the buttons from left to right.
    auto button = [&](const char* name, char16_t glyph) {
        auto* b = new CommonIconButton(ctx, CommonIconButton::Kind::standard, icons::glyph(glyph), actions);
        b->setObjectName(QString::fromLatin1(name));
        // Without a port there is no secret to work on, so all three buttons are disabled; the
        // copy and renew handlers test the port as well.
        b->setEnabled(port != nullptr);
        box->addWidget(b);
        return b;
    };
    CommonIconButton* reveal = button("revealSecret", icons::visibility);
    CommonIconButton* copy = button("copySecret", icons::contentCopy);
    CommonIconButton* renew = button("renewSecret", icons::refresh);
    row->setTrailing(actions);
    row->setDelegate(Delegate{});

    // Redraws the whole row from the present state, so the same closure serves a change of
    // language, a flip of the mask and a finished renewal. The secret is fetched from the port on
    // each call and never kept here. The mask is a fixed text, so it does not give away the
    // secret's length, and without a port it stays even when revealed is true.
    const auto show = [&ctx, row, reveal, copy, renew, port, revealed] {
        const AppLocalizations& l = ctx.l10n();
        const QString address = externalControllerAddress(ExternalControllerStatus::open);
        row->setSubtitle(*revealed && port ? address + u'\n' + wrappableSecret(port->secret())
                                           : QStringLiteral("•••••••••••••• · ••••••••••••••••"));
        reveal->setGlyph(icons::glyph(*revealed ? icons::visibilityOff : icons::visibility));
        reveal->setToolTip(*revealed ? l.hide() : l.show());
        copy->setToolTip(l.copy());
        renew->setToolTip(l.newSecret());
    };
    onRetranslate(ctx, row, show);
    // The row is the context object of the three connections, so they end with it and the plain
    // pointers in the handlers are not used after it is gone.
    QObject::connect(reveal, &QAbstractButton::clicked, row, [revealed, show] {
        *revealed = !*revealed;
        show();
    });
    // Takes the secret straight from the port rather than from the subtitle, so copying works
    // while it is masked and brings none of the zero-width spaces along.
    QObject::connect(copy, &QAbstractButton::clicked, row, [&ctx, port] {
        if (!port) return;
        QGuiApplication::clipboard()->setText(port->secret());
        if (ctx.services()) ctx.services()->showNotifier(ctx.l10n().copySuccess());
    });
    QObject::connect(renew, &QAbstractButton::clicked, row, [&ctx, row, port, show] {
        if (!port) return;
        // The coroutine goes on after this handler has returned, so it gets the row as a guarded
        // pointer and show by value.
        runForView(renewControllerSecret(&ctx, port, QPointer<ListItem>(row), show), row, [] {});
    });
    return row;
}

// The core's log level, chosen among the five by name.
ListItem* logLevelItem(CorePage& page) {
    // The label is the enumeration's own name, so it reads the same in every language.
    const auto levelName = [](const LogLevel& level) { return QString::fromLatin1(enumName(level)); };
    return page.choiceRow<LogLevel>(
        &L::logLevel, QV_SETTINGS_FIELD(PatchClashConfig, logLevel),
        {LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error, LogLevel::silent}, levelName);
}

// The mixed port as the subtitle; a tap opens the port dialog, which writes the ports itself.
ListItem* portItem(ViewContext& ctx, CorePage& page) {
    ListItem* port = page.fieldRow<int>(&L::port, settingsField(&PatchClashConfig::mixedPort),
                                        [](ListItem* row, const int& mixedPort) {
                                            // Plain digits without grouping: 7890 is shown as
                                            // 7890, not as 7,890.
                                            row->setSubtitle(QString::number(mixedPort));
                                            row->setDelegate(Delegate{});
                                        });
    // The handler does not wait for the dialog. The row needs no result from it, because the
    // subtitle is bound to the stored port.
    port->setOnTap([&ctx] { auto opening = PortDialog::open(ctx); });
    return port;
}

} // namespace

ConfigView::ConfigView(ViewContext& ctx, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("configView"));
    // The one page hosts rows over three providers: app and network below make rows for it that
    // write to their own settings. That lets the test address and the system DNS switch stand
    // between rows of the core configuration.
    auto* page = new CorePage(ctx, patchClashConfigProvider);
    page_ = page;
    SettingsPage<AppSetting>& app = settingsRowsOf(*page, ctx, appSettingProvider);
    SettingsPage<NetworkSetting>& network = settingsRowsOf(*page, ctx, networkSettingProvider);

    ListItem* ua = page->fieldRow<std::optional<QString>>(
        QStringLiteral("UA"), settingsField(&PatchClashConfig::globalUa),
        [&ctx, page](ListItem* row, const std::optional<QString>& value) {
            // Copied into the text closure below, since the options delegate outlives this
            // callback. An absent value shows this label; the write below turns empty text into an
            // absent value, so choosing the default never stores an empty string.
            const QString defaultText = ctx.l10n().defaultText();
            row->setSubtitle(value.value_or(defaultText));
            const auto text = [defaultText](const QString& ua) { return ua.isEmpty() ? defaultText : ua; };
            // Whatever the dialog gives is written: "Default" and a dismissal alike clear the user agent.
            row->setDelegate(
                optionsDelegate<QString>(kConfigUserAgents, QStringLiteral("UA"), value.value_or(QString()),
                                         text, [page](std::optional<QString> next) {
                                             page->writeField(settingsField(&PatchClashConfig::globalUa),
                                                              next && !next->isEmpty() ? next : std::nullopt);
                                         }));
        });
    // The editor page starts from the stored map, while the subtitle is a fixed description that
    // does not depend on the entries.
    ListItem* hosts = page->openRow<Hosts>(
        QStringLiteral("Hosts"), QV_SETTINGS_FIELD(PatchClashConfig, hosts),
        [&ctx](const Hosts& map) -> QWidget* { return new MapInputPage(ctx, QStringLiteral("Hosts"), map); },
        [&ctx](const Hosts&) { return ctx.l10n().hostsDesc(); });

    // The order of this list is the order on screen. The access row has to come right after the
    // external-controller switch, as it belongs to it.
    page->addSection(
        std::nullopt,
        {logLevelItem(*page), configNamed(ua, "ua"),
         configNamed(page->numberRow<int>(&L::keepAliveIntervalDesc,
                                          settingsField(&PatchClashConfig::keepAliveInterval),
                                          NumberRule::any,
                                          {.label = SettingsText(&L::interval),
                                           .suffix = SettingsText(&L::seconds),
                                           .resetValue = QStringLiteral("30")}),
                     "keepAlive"),
         app.textRow(&L::testUrl, QV_SETTINGS_FIELD(AppSettingProps, testUrl), TextRule::url,
                     {.resetValue = AppSettingProps::defaultTestUrl()}),
         configNamed(portItem(ctx, *page), "port"), hosts,
         page->switchRow(QStringLiteral("IPv6"), QV_SETTINGS_FIELD(PatchClashConfig, ipv6),
                         SettingsText(&L::ipv6Desc)),
         // The subtitle says that the mixed port is then open to the network.
         page->switchRow(&L::allowLan, QV_SETTINGS_FIELD(PatchClashConfig, allowLan),
                         SettingsText(&L::allowLanDesc)),
         page->switchRow(&L::unifiedDelay, QV_SETTINGS_FIELD(PatchClashConfig, unifiedDelay),
                         SettingsText(&L::unifiedDelayDesc)),
         network.switchRow(&L::appendSystemDns, QV_SETTINGS_FIELD(NetworkProps, appendSystemDns),
                           SettingsText(&L::appendSystemDnsTip)),
         configNamed(page->switchRow(&L::findProcessMode,
                                     enumSwitch(settingsField(&PatchClashConfig::findProcessMode),
                                                FindProcessMode::always, FindProcessMode::off),
                                     SettingsText(&L::findProcessModeDesc)),
                     "findProcess"),
         page->switchRow(&L::tcpConcurrent, QV_SETTINGS_FIELD(PatchClashConfig, tcpConcurrent),
                         SettingsText(&L::tcpConcurrentDesc)),
         page->switchRow(&L::geodataLoader,
                         enumSwitch(QV_SETTINGS_FIELD(PatchClashConfig, geodataLoader),
                                    GeodataLoader::memconservative, GeodataLoader::standard),
                         SettingsText(&L::geodataLoaderDesc)),
         page->switchRow(&L::externalController,
                         enumSwitch(QV_SETTINGS_FIELD(PatchClashConfig, externalController),
                                    ExternalControllerStatus::open, ExternalControllerStatus::close),
                         SettingsText(&L::externalControllerDesc)),
         controllerSecretRow(ctx, *page)});
    // A section shows every row it takes; the access row only while the controller is open.
    row(QStringLiteral("controllerSecret"))
        ->setVisible(ctx.state().read(patchClashConfigProvider).externalController ==
                     ExternalControllerStatus::open);

    auto* scaffold = CommonScaffold::base(ctx, ctx.l10n().basicConfig(), {}, page, this);
    // The title passed at construction is plain text, so it has to be set again when the language
    // changes.
    onRetranslate(ctx, scaffold, [&ctx, scaffold] { scaffold->setTitle(ctx.l10n().basicConfig()); });
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(scaffold);
}

// Searches the page's children at any depth, but matches only list items, so the names of the
// secret's buttons are not found. An unknown name gives null. The constructor uses the result for
// controllerSecret without a test, so that name must stay the same as the one set in
// controllerSecretRow.
ListItem* ConfigView::row(const QString& name) const {
    return page_->findChild<ListItem*>(name);
}

} // namespace qv
