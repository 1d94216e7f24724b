/*
 * Builds the tools page as one scrolling list and runs the actions its rows start. The constructor
 * gathers cards and titled sections in display order, puts them in a scroll view and places that
 * in a scaffold. Rows with live values share a pattern: one lambda reads the current state and
 * fills the row, and changes of state, language or theme call it again. Taps open registered
 * screens or start coroutines, and those for routing and sign-out suspend at a sheet or dialog.
 * Since the page can go while they wait, they check a QPointer to it before going on.
 */
#include "views/tools/tools_view.h"
#include "widgets/scroll_bar.h"

#include "database/storage_notifiers.h"
#include "enum/enum_traits.h"
#include "l10n/l10n_join.h"
#include "l10n/locale.h"
#include "models/print.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_port.h"
#include "providers/state/global_services.h"
#include "providers/state/shell_state.h"
#include "views/account/zentorra_account.h"
#include "views/account/zentorra_plan.h"
#include "views/dashboard/mode_cards.h"
#include "views/hints/zentorra_tour.h"
#include "views/service/zentorra_sign_out.h"
#include "views/support/zentorra_cs.h"
#include "views/support/zentorra_feedback_sheet.h"
#include "views/support/zentorra_notice.h"
#include "views/support/zentorra_tickets.h"
#include "views/tools/advanced_tools_view.h"
#include "views/tools/tools_rows.h"
#include "views/updates/zentorra_update_by_hand.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/circle_loading.h"
#include "widgets/element_host.h"
#include "widgets/list_delegates.h"
#include "widgets/list_item.h"
#include "widgets/list_section.h"
#include "widgets/navigator.h"
#include "widgets/scaffold.h"
#include "widgets/screen_registry.h"
#include "widgets/screen_routes.h"
#include "widgets/sheet.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qv {

namespace {

// These are 0xAARRGGBB values with a full alpha byte. They do not come from the theme, so a theme
// change leaves them as they are.
constexpr QRgb kToolsDirectRed = 0xFFEF4444;
constexpr QRgb kToolsSupportDot = 0xFF22C55E;
constexpr QRgb kToolsUnreadRed = 0xFFEF4444;

// The title is passed as a function, not a string, so that the header can ask for it again after a
// language change. The result holds the header, if there is one, followed by the rows, ready to be
// appended to the page's list.
QList<QWidget*> toolsSection(ViewContext& ctx, const QString& name, ToolsText title,
                             const QList<QWidget*>& rows) {
    QList<QWidget*> out = generateSection(ctx, rows, false, false, title());
    // A header is present only if the first widget is not the first row. value(0) gives null for
    // an empty row list, where first() would not be allowed.
    if (!out.isEmpty() && out.first() != rows.value(0)) {
        auto* header = qobject_cast<ListHeader*>(out.first());
        if (header) {
            header->setObjectName(name);
            onRetranslate(ctx, header, [header, title] { header->setTitle(title()); });
        }
    }
    return out;
}

// The red dot of an unread item.
class ToolsUnreadDot : public QWidget {
public:
    // A plain QWidget has no size hint of its own, so the fixed size is what gives the dot its
    // room in a row.
    ToolsUnreadDot() { setFixedSize(10, 10); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(kToolsUnreadRed));
        p.drawEllipse(rect());
    }
};

// A quick-action card: an icon above a label, the whole card tappable.
class ToolsQuickFace : public QWidget {
public:
    ToolsQuickFace(ViewContext& ctx, char16_t glyph, ToolsText label, bool highlighted,
                   QWidget* parent = nullptr)
        : QWidget(parent), ctx_(ctx), glyph_(glyph), label_(std::move(label)), highlighted_(highlighted) {
        // Clicks pass through the face to the card around it, which holds the press handler.
        // Without this the face would be the widget under the mouse.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
        onRetranslate(ctx, this, [this] { update(); });
    }
    QSize sizeHint() const override {
        const Theme& t = ctx_.theme();
        // Icon, gap, label line and bottom space: a line height of 20 gives 28 + 8 + 20 + 8 = 64.
        // The drawing below uses the same budget, so change both together.
        return {120, 28 + 8 + int(t.lineHeight(TextStyle::labelLarge)) + 8};
    }
    QString text() const { return label_(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme& t = ctx_.theme();
        QColor c = highlighted_ ? t.color(SchemeRole::primary) : t.color(SchemeRole::onSurface);
        // Disabling the card disables this child too, so isEnabled() follows the card and both
        // icon and label fade.
        if (!isEnabled()) c.setAlphaF(0.38);
        // Centred across the width, 4 below the top: at a width of 120 the icon spans x from 46 to
        // 74 and y from 4 to 32.
        const QRectF icon(width() / 2.0 - 14, 4, 28, 28);
        p.setFont(Theme::iconFont(26));
        p.setPen(c);
        p.drawText(icon, Qt::AlignCenter, QString(QChar(glyph_)));
        if (highlighted_) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(kToolsSupportDot));
            // The dot overlaps the icon's upper right corner: for an icon ending at x 74 its
            // centre is (72, 7), with a radius of 4.
            p.drawEllipse(QPointF(icon.right() - 2, icon.top() + 3), 4, 4);
        }
        // The highlight branch leaves the painter without a pen, and text is drawn with the pen,
        // so the colour has to be set again.
        p.setPen(c);
        p.setFont(t.font(TextStyle::labelLarge));
        // The label starts 6 below the icon and takes the rest: at a height of 64 it begins at y
        // 38 and has 26 left.
        p.drawText(QRectF(0, icon.bottom() + 6, width(), height() - icon.bottom() - 6),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, label_());
    }

private:
    ViewContext& ctx_;
    char16_t glyph_;
    ToolsText label_;
    bool highlighted_;
};

CommonCard* toolsQuickCard(ViewContext& ctx, const QString& name, char16_t glyph, ToolsText label,
                           bool highlighted, std::function<void()> action) {
    auto* card = new CommonCard(ctx);
    card->setObjectName(name);
    card->setChild(new ToolsQuickFace(ctx, glyph, std::move(label), highlighted));
    card->setPadding(QMargins(8, 12, 8, 12));
    if (highlighted) card->setSelected(true);
    // An empty action means the card has nothing to open, so it is disabled. The test must come
    // before the move below, after which the function's content is unspecified.
    card->setEnabled(bool(action));
    if (action) card->setOnPressed(std::move(action));
    return card;
}

// The cards stand off the list's edges as the rows' texts do.
QWidget* toolsPadded(const QString& name, QWidget* child, QMargins margins) {
    // The box starts without a parent and takes over the child through its layout; the list the
    // box is added to then has to own it.
    auto* box = new QWidget;
    box->setObjectName(name);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(margins);
    layout->addWidget(child);
    return box;
}

// The rule text is returned after the switch, so it also serves a value outside the enumerators.
// With no default branch, the compiler can warn when a new mode is not handled here.
QString toolsModeSummary(const AppLocalizations& l, Mode mode) {
    switch (mode) {
    case Mode::global:
        return l.ztGlobalModeSummary();
    case Mode::direct:
        return l.ztDirectModeSummary();
    case Mode::rule:
        break;
    }
    return l.ztRuleModeSummary();
}

// The routing sheet's body: the two modes, the current one checked; a choice closes the sheet with the mode.
class ToolsRoutingBody : public QWidget {
public:
    ToolsRoutingBody(ViewContext& ctx, Mode current, QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("toolsRoutingSheet"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 8, 0, 16);
        column->setSpacing(0);
        // Captures by reference, which is fine because it is called only inside this constructor.
        // The handlers it installs outlive the constructor and therefore copy what they need.
        const auto choice = [&](const QString& name, char16_t glyph, ToolsText title, ToolsText desc,
                                Mode mode, bool checked) {
            ListItem* row = toolsRow(ctx, name, glyph, std::move(title), std::move(desc));
            row->setTileTitleAlignment(Qt::AlignTop);
            if (checked) {
                auto* mark = new ToolsIcon(ctx, toolsGlyph::check);
                mark->setObjectName(QStringLiteral("routingChecked"));
                mark->setColor(ctx.theme().color(SchemeRole::primary));
                row->setTrailing(mark);
            }
            QPointer<QWidget> self(this);
            row->setOnTap([self, mode] {
                // The mode travels as an int inside the QVariant, and toolsRouting casts it back
                // after the sheet has closed. Both ends must keep to that form.
                if (self) safeNestedPop(self, QVariant(int(mode)));
            });
            column->addWidget(row);
        };
        ViewContext* c = &ctx;
        // Direct mode has no row of its own, so this one is checked for rule and for direct alike.
        // Opening the sheet in direct mode and tapping it therefore really changes the mode to
        // rule.
        choice(
            QStringLiteral("smartRouting"), toolsGlyph::route,
            [c] { return c->l10n().ztSmartRoutingRecommended(); },
            [c] {
                return l10nJoin({c->l10n().ztSmartRoutingDesc1(), c->l10n().ztSmartRoutingDesc2()});
            },
            Mode::rule, current != Mode::global);
        choice(
            QStringLiteral("globalRouting"), toolsGlyph::public_,
            [c] { return c->l10n().ztGlobalAcceleration(); },
            [c] {
                return l10nJoin({c->l10n().ztGlobalAccelDesc1(), c->l10n().ztGlobalAccelDesc2(),
                                 c->l10n().ztGlobalAccelDesc3()});
            },
            Mode::global, current == Mode::global);
    }
};

// The mode is copied in when the row is tapped, so the sheet's check mark and the later notice
// refer to the same starting point even if the configuration changes meanwhile. The context is
// held by reference across the wait and must outlive the coroutine.
QCoro::Task<void> toolsRouting(ViewContext& ctx, QPointer<QWidget> from, Mode shown) {
    ViewContext* c = &ctx;
    auto opened = showSheet(ctx, [c, shown] {
        auto* sheet =
            new AdaptiveSheetScaffold(*c, c->l10n().ztAccelerationMode(), new ToolsRoutingBody(*c, shown));
        return sheet;
    });
    const std::optional<QVariant> chosen = co_await std::move(opened);
    // Three cases end here with the mode untouched: the page has gone, the sheet closed without a
    // choice, or its result is not convertible to an int.
    if (!from || !chosen || !chosen->canConvert<int>()) co_return;
    const Mode next = Mode(chosen->toInt());
    if (ModesPort* modes = ctx.ports().modes) modes->changeMode(next);
    // The previous mode as the row showed it: a switch from rule or direct counts as one into global.
    if (next == Mode::global)
        showGlobalModeNoticeIfNeeded(ctx, shown == Mode::global ? Mode::global : Mode::rule, next);
}

// The language choices in dialog order; the empty text is the system default.
const QStringList& toolsLocaleChoices() {
    // Each text does three jobs: it is the option's value in the dialog, the locale that gets
    // stored, and the key of the name table in toolsLocaleLabel. It must match Locale::toString(),
    // or the current choice would not be found among the options.
    static const QStringList choices = {QString(),
                                        QStringLiteral("en"),
                                        QStringLiteral("ja"),
                                        QStringLiteral("ru"),
                                        QStringLiteral("zh_CN"),
                                        QStringLiteral("zh_Hant")};
    return choices;
}

QString toolsAppVersion() {
    QString version = QCoreApplication::applicationVersion();
    // Removes one leading lower-case v, so "v1.2.3" becomes "1.2.3" while "1.2.3" stays as it is.
    if (version.startsWith(QLatin1Char('v'))) version.remove(0, 1);
    return version;
}

} // namespace

QString toolsLocaleLabel(const AppLocalizations& l, const std::optional<QString>& locale) {
    const std::optional<Locale> parsed = getLocaleForString(locale);
    // Anything that does not parse to a locale gets the default label, not only a setting that was
    // never made.
    if (!parsed) return l.defaultText();
    static const QHash<QString, QString> names = {{QStringLiteral("en"), QStringLiteral("English")},
                                                  {QStringLiteral("ja"), QStringLiteral("日本語")},
                                                  {QStringLiteral("ru"), QStringLiteral("Русский")},
                                                  {QStringLiteral("zh_CN"), QStringLiteral("简体中文")},
                                                  {QStringLiteral("zh_Hant"), QStringLiteral("繁體中文")}};
    const QString text = parsed->toString();
    // The text doubles as the fallback, so a locale missing from the table shows its own code:
    // "fr" would appear as "fr". A language added to toolsLocaleChoices needs a name here as well.
    return names.value(text, text);
}

// ---- ToolsView -----------------------------------------------------------------------------------------

ToolsView::ToolsView(ViewContext& ctx, const ScreenRegistry& screens, QWidget* parent)
    : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("toolsView"));
    ViewContext* c = &ctx;
    // The tap handlers copy this guarded pointer and test it, so a handler that runs after the
    // page is destroyed does nothing.
    QPointer<ToolsView> self(this);
    // The order of appending is the order on the page.
    QList<QWidget*> items;
    auto* account = new ZentorraAccount(ctx);
    account->setMinimumHeight(account->sizeHint().height());
    items << toolsPadded(QStringLiteral("toolsAccount"), account, QMargins(16, 8, 16, 6));
    subscription_ = new ToolsSubscriptionCard(ctx, screens);
    items << toolsPadded(QStringLiteral("toolsSubscriptionBox"), subscription_, QMargins(16, 6, 16, 6));
    auto* quick = new QWidget;
    quick->setObjectName(QStringLiteral("toolsQuickActions"));
    auto* quickRow = new QHBoxLayout(quick);
    quickRow->setContentsMargins(16, 4, 16, 4);
    quickRow->setSpacing(12);
    // Stays empty when the shop route cannot be opened, and toolsQuickCard turns an empty action
    // into a disabled card.
    std::function<void()> shop;
    // Handlers keep this pointer and use it at tap time, so the registry must live at least as
    // long as the page.
    const ScreenRegistry* registry = &screens;
    if (screens.canOpen(routes::kShop))
        shop = [self, c, registry] {
            if (self) registry->open(routes::kShop, *c, self);
        };
    quickRow->addWidget(toolsQuickCard(
                            ctx, QStringLiteral("buyOrRenew"), toolsGlyph::shoppingBag,
                            [c] { return c->l10n().ztBuyOrRenew(); }, false, shop),
                        1);
    quickRow->addWidget(toolsQuickCard(
                            ctx, QStringLiteral("contactSupport"), toolsGlyph::supportAgent,
                            [c] { return c->l10n().ztContactSupport(); }, true,
                            [c, registry] { registry->open(routes::kCustomerService, *c); }),
                        1);
    items << quick;

    // The account pages open their registered screens; a row whose screen is not registered waits disabled.
    ListItem* notices = toolsActionRow(
        ctx, QStringLiteral("announcementsItem"), toolsGlyph::campaign,
        [c] { return c->l10n().ztAnnouncements(); }, [c] { return c->l10n().ztAnnouncementsSubtitle(); },
        [self, c, registry] {
            if (self) registry->open(routes::kNotice, *c, self, {.asPage = true});
        });
    // The unread badge: a dot while a notice newer than the seen one exists.
    auto* unreadDot = new ToolsUnreadDot;
    unreadDot->setObjectName(QStringLiteral("announcementsUnread"));
    notices->setTrailing(unreadDot);
    // The dot itself is the binding's owner, as its lambda uses the raw pointer and must not run
    // once the dot is gone.
    bindState(ctx, zentorraNoticeUnreadProvider, unreadDot,
              [unreadDot](bool unread) { unreadDot->setVisible(unread); });
    items << toolsSection(
        ctx, QStringLiteral("servicesSection"), [c] { return c->l10n().ztSectionServices(); },
        {toolsPageRow(
             ctx, screens, QStringLiteral("userCenterItem"), toolsGlyph::account, routes::kUserCenter,
             [c] { return c->l10n().ztUserCenter(); }, [c] { return c->l10n().ztUserCenterSubtitle(); }),
         toolsPageRow(
             ctx, screens, QStringLiteral("referralItem"), toolsGlyph::gift, routes::kInvite,
             [c] { return c->l10n().ztReferralRewards(); }, [c] { return c->l10n().ztReferralSubtitle(); }),
         notices,
         toolsPageRow(
             ctx, screens, QStringLiteral("dataUsageItem"), toolsGlyph::dataUsage, routes::kTraffic,
             [c] { return c->l10n().ztDataUsage(); }, [c] { return c->l10n().ztDataUsageSubtitle(); })});
    items << toolsSection(
        ctx, QStringLiteral("helpSection"), [c] { return c->l10n().ztSectionHelp(); },
        {toolsActionRow(
             ctx, QStringLiteral("feedbackItem"), toolsGlyph::bug,
             [c] { return c->l10n().ztReportIssueUploadLogs(); },
             [c] { return c->l10n().ztReportIssueSubtitle(); },
             [self, c] {
                 if (self) runForView(showZentorraFeedbackSheet(*c), self, std::function<void()>{});
             }),
         toolsActionRow(
             ctx, QStringLiteral("myTicketsItem"), toolsGlyph::tickets,
             [c] { return c->l10n().ztMyTickets(); }, [c] { return c->l10n().ztMyTicketsSubtitle(); },
             [self, c, registry] {
                 if (self) registry->open(routes::kTickets, *c, self);
             }),
         toolsPageRow(
             ctx, screens, QStringLiteral("logsItem"), toolsGlyph::article, routes::kLogs,
             [c] { return c->l10n().ztViewLogs(); }, [c] { return c->l10n().ztViewLogsSubtitle(); }),
         toolsActionRow(
             ctx, QStringLiteral("tourReplayItem"), toolsGlyph::tour,
             [c] { return c->l10n().ztTourReplay(); }, [c] { return c->l10n().ztTourReplaySubtitle(); },
             screens.canOpen(routes::kTour) ? std::function<void()>([c] { replayZentorraTour(*c); })
                                            : std::function<void()>{})});

    // Routing: the summary of the current mode, red in direct mode.
    ListItem* routing = toolsRow(ctx, QStringLiteral("routingItem"), toolsGlyph::route,
                                 [c] { return c->l10n().ztAccelerationMode(); });
    // toolsRow has to have created this icon already, because showMode below colours it on each
    // run.
    auto* routeIcon = routing->findChild<ToolsIcon*>();
    auto* routeLine = new QLabel;
    routeLine->setObjectName(QStringLiteral("routingSummary"));
    routeLine->setWordWrap(true);
    routing->setSubtitleWidget(routeLine);
    // Reads the mode from the state instead of taking it as an argument, so the same lambda can
    // serve the configuration binding, the language change and the theme change.
    const auto showMode = [this, routing, routeIcon, routeLine] {
        const Mode mode = ctx_.state().read(patchClashConfigProvider).mode;
        const Theme& t = ctx_.theme();
        const bool direct = mode == Mode::direct;
        routing->setSubtitle(toolsModeSummary(ctx_.l10n(), mode));
        // The summary is set on the row and then read back, which keeps subtitle() in step with
        // the label that is actually drawn.
        routeLine->setText(routing->subtitle());
        routeLine->setFont(t.font(TextStyle::bodyMedium));
        // Starting from the label's own palette changes only the text colour and keeps the other
        // roles.
        QPalette pal = routeLine->palette();
        pal.setColor(QPalette::WindowText,
                     direct ? QColor::fromRgba(kToolsDirectRed) : t.color(SchemeRole::onSurfaceVariant));
        routeLine->setPalette(pal);
        // Outside direct mode no colour is passed, which takes back the red set by an earlier run.
        routeIcon->setColor(direct ? std::optional<QColor>(QColor::fromRgba(kToolsDirectRed)) : std::nullopt);
    };
    bindState(ctx, patchClashConfigProvider, routing, [showMode](const PatchClashConfig&) { showMode(); });
    onRetranslate(ctx, routing, showMode);
    connect(&ctx.theme(), &Theme::changed, routing, showMode);
    routing->setOnTap([self] {
        if (self) self->openRouting();
    });

    // Language: the options dialog; "Default" stores no locale.
    ListItem* locale = toolsRow(ctx, QStringLiteral("localeItem"), toolsGlyph::language,
                                [c] { return c->l10n().language(); });
    // Builds the whole delegate anew on each run, because its title and current value are plain
    // copies that would go stale after a language or setting change.
    const auto showLocale = [this, locale] {
        const std::optional<QString> current = ctx_.state().read(appSettingProvider).locale;
        const std::optional<Locale> parsed = getLocaleForString(current);
        locale->setSubtitle(toolsLocaleLabel(ctx_.l10n(), current));
        QList<QVariant> options;
        for (const QString& c : toolsLocaleChoices())
            options << QVariant(c);
        OptionsDelegate d;
        d.options = options;
        d.title = ctx_.l10n().language();
        // An unset or unparsable locale becomes the empty text, which is the first option, the
        // system default. A stored "ja" gives "ja" and selects that entry.
        d.value = QVariant(parsed ? parsed->toString() : QString());
        // The inverse of the line above: an empty option is turned back into no locale, so
        // toolsLocaleLabel answers with the default label.
        d.textBuilder = [this](const QVariant& v) {
            const QString text = v.toString();
            return toolsLocaleLabel(ctx_.l10n(),
                                    text.isEmpty() ? std::nullopt : std::optional<QString>(text));
        };
        d.onChanged = [this](std::optional<QVariant> v) {
            // No value and an empty value differ: without a value the setting stays as it was,
            // while an empty text is the choice of the system default and clears the stored
            // locale.
            if (!v) return;
            const QString text = v->toString();
            // Copies the old settings and replaces one field, so the others survive. The binding
            // on the same provider then runs showLocale, which refreshes the subtitle and the
            // checked option.
            ctx_.state().notifier(appSettingProvider).update([&](const AppSettingProps& old) {
                AppSettingProps next = old;
                next.locale = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
                return next;
            });
        };
        locale->setDelegate(d);
    };
    onRetranslate(ctx, locale, showLocale);
    bindState(ctx, appSettingProvider, locale, [showLocale](const AppSettingProps&) { showLocale(); });

    items << toolsSection(
        ctx, QStringLiteral("settingsSection"), [c] { return c->l10n().settings(); },
        {routing, locale,
         toolsPageRow(
             ctx, screens, QStringLiteral("themeItem"), toolsGlyph::palette, routes::kTheme,
             [c] { return c->l10n().theme(); }, [c] { return c->l10n().themeDesc(); }),
         [&] {
             ListItem* advanced = toolsRow(
                 ctx, QStringLiteral("advancedItem"), toolsGlyph::tune,
                 [c] { return c->l10n().advancedTools(); }, [c] { return c->l10n().ztAdvancedSubtitle(); });
             OpenDelegate d;
             const ScreenRegistry* registry = &screens;
             // A factory rather than a widget: each call makes a new advanced page without a
             // parent, and the caller takes it over.
             d.view = [&ctx, registry]() -> QWidget* { return new AdvancedToolsView(ctx, *registry); };
             advanced->setDelegate(d);
             return advanced;
         }()});

    ListItem* developer = toolsPageRow(ctx, screens, QStringLiteral("developerItem"), toolsGlyph::developer,
                                       routes::kDeveloper, [c] { return c->l10n().developerMode(); });
    ListItem* version = toolsRow(
        ctx, QStringLiteral("versionItem"), toolsGlyph::update, [c] { return c->l10n().ztVersionLabel(); },
        [c] { return c->l10n().ztVersionTapToCheck(toolsAppVersion()); });
    auto* ring = new CommonCircleLoading(ctx);
    // checkVersion finds the ring by this name, so the two strings must stay equal.
    ring->setObjectName(QStringLiteral("versionChecking"));
    ring->setFixedSize(20, 20);
    version->setTrailing(ring);
    ring->hide(); // shown only while a check runs
    version->setOnTap([self] {
        if (self) self->checkVersion();
    });
    ListItem* logout = toolsRow(ctx, QStringLiteral("logoutItem"), toolsGlyph::logout,
                                [c] { return c->l10n().ztSignOut(); });
    auto* logoutIcon = logout->findChild<ToolsIcon*>();
    // The title is a separate label so that it can take the error colour; paintLogout then has to
    // supply the text, font and colour itself.
    auto* logoutText = new QLabel;
    logoutText->setObjectName(QStringLiteral("logoutLabel"));
    logout->setTitleWidget(logoutText);
    const auto paintLogout = [this, logoutIcon, logoutText] {
        const Theme& t = ctx_.theme();
        logoutIcon->setColor(t.color(SchemeRole::error));
        logoutText->setText(ctx_.l10n().ztSignOut());
        logoutText->setFont(t.font(TextStyle::bodyLarge));
        QPalette pal = logoutText->palette();
        pal.setColor(QPalette::WindowText, t.color(SchemeRole::error));
        logoutText->setPalette(pal);
    };
    // Fills the label for the first time. The two connections below repeat it after a language or
    // theme change.
    paintLogout();
    onRetranslate(ctx, logout, paintLogout);
    connect(&ctx.theme(), &Theme::changed, logout, paintLogout);
    logout->setOnTap([self] {
        if (self) runForView(self->signOut(), self, [] {});
    });
    items << toolsSection(ctx, QStringLiteral("otherSection"), [c] { return c->l10n().other(); },
                          {developer,
                           toolsPageRow(ctx, screens, QStringLiteral("aboutItem"), toolsGlyph::info,
                                        routes::kAbout, [c] { return c->l10n().about(); }),
                           version, logout});

    // Developer mode decides the developer row (which leads to the custom nodes too); it comes and goes
    // without leaving the page.
    bindState(ctx, appSettingProvider, this,
              [developer](const AppSettingProps& a) { developer->setVisible(a.developerMode); });

    QScrollArea* list = generateListView(items);
    list->setObjectName(QStringLiteral("toolsList"));
    CommonScrollBar::attach(list, ctx.theme());
    // The hub is built again after a release to the tray: it opens where it was left.
    keepScrollPosition(ctx.elements(), QStringLiteral("tools"), list->verticalScrollBar(), this);
    if (QWidget* body = list->widget(); body && body->layout()) {
        QMargins m = body->layout()->contentsMargins();
        // Raises the bottom margin to at least 20 and never shrinks it: 8 becomes 20, while 32
        // stays 32.
        m.setBottom(std::max(m.bottom(), 20));
        body->layout()->setContentsMargins(m);
    }
    auto* scaffold = CommonScaffold::base(ctx, ctx.l10n().tools(), {}, list, this);
    onRetranslate(ctx, scaffold, [&ctx, scaffold] { scaffold->setTitle(ctx.l10n().tools()); });
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(scaffold);
}

void ToolsView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The 32 is the left and right margin of 16 that the constructor gives the subscription box,
    // so a page 400 wide leaves 368 for the buttons. Change the two together.
    subscription_->fitButtons(width() - 32);
}

// Searches all descendants and returns null for an unknown name. Entries must have distinct names,
// and a hidden row such as the developer one is still found.
ListItem* ToolsView::entry(const QString& name) const {
    return findChild<ListItem*>(name);
}

void ToolsView::openRouting() {
    runForView(toolsRouting(ctx_, this, ctx_.state().read(patchClashConfigProvider).mode), this, [] {});
}

void ToolsView::checkVersion() {
    if (checking_) return;
    auto* ring = findChild<CommonCircleLoading*>(QStringLiteral("versionChecking"));
    QPointer<ToolsView> self(this);
    // The ring is a descendant of the page, so the test of self covers the raw ring pointer too;
    // it must stay first.
    const auto done = [self, ring] {
        if (!self) return;
        self->checking_ = false;
        if (ring) ring->hide();
    };
    // Set before the check starts, so that a done that runs at once clears the flag last. Setting
    // it afterwards could leave the row blocked.
    checking_ = true;
    if (ring) ring->show();
    // A check that fails leaves the row checking, as the update check reports its own failures.
    if (!checkZentorraUpdateByHand(ctx_, this, done)) done();
}

QCoro::Task<void> ToolsView::signOut() {
    GlobalServices* services = ctx_.services();
    if (!services) co_return;
    QPointer<ToolsView> self(this);
    // Taken before the first suspension, because ctx_ is a member and could not be read through a
    // destroyed page. The context itself must outlive the coroutine.
    ViewContext& ctx = ctx_;
    const AppLocalizations& l = ctx.l10n();
    DialogRequest request;
    request.title = l.ztSignOut();
    request.message = l.ztSignOutConfirmShort();
    request.actions = {{l.cancel(), false}, {l.ztExit(), true}};
    auto asking = services->showCommonDialog(std::move(request));
    const std::optional<QVariant> answer = co_await std::move(asking);
    // Only the second action carries true. Cancel answers false and a dismissed dialog gives no
    // value, and both leave the session alone.
    if (!self || !answer || !answer->toBool()) co_return;
    auto leaving = zentorraSignOut(ctx);
    // No member is touched after this wait, so it does not matter here if the page disappears
    // during the sign-out.
    co_await std::move(leaving);
}

} // namespace qv
