/*
 * Builds the About page and the licences page that opens from it. AboutView stacks an identity
 * section (icon, name, version, tagline) above a section of links, and wraps both in a scaffold.
 * Fonts and colours are reapplied when the theme signals a change, and translated texts are set
 * again through onRetranslate callbacks, so an open page follows both. Mouse releases on the
 * header reach DeveloperModeDetector, whose fifth quick tap writes the developer mode setting and
 * shows a notice.
 */
#include "views/tools/about_view.h"

#include "base/app_name.h"
#include "providers/state/config_state.h"
#include "providers/state/global_services.h"
#include "views/support/zentorra_support_links.h"
#include "widgets/card_icon.h"
#include "widgets/icons.h"
#include "widgets/list_item.h"
#include "widgets/list_section.h"
#include "widgets/navigator.h"
#include "widgets/scaffold.h"
#include "widgets/settings_rows.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace qv {

// Both addresses are decoded as Latin-1 when the link rows are built, so they have to stay plain
// ASCII.
const char AboutView::kAvatarStyleUrl[] = "https://zentorra.com/avatars";
const char AboutView::kSourceCodeUrl[] = "https://github.com/zentorra/quorvel";

namespace {

// The credit line of the avatar artwork: its style, its artist and its licence.
constexpr char kAboutAvatarCredit[] = "Zentorra anime avatars · Zentorra design team · CC BY 4.0";

// Drops one leading lowercase "v", so "v1.2.0" and "1.2.0" both show as "1.2.0". An empty version
// stays empty.
QString aboutVersion() {
    QString version = QCoreApplication::applicationVersion();
    if (version.startsWith(QLatin1Char('v'))) version.remove(0, 1);
    return version;
}

// The application icon, drawn from its SVG at the widget's size.
class AboutIcon : public QWidget {
public:
    // The renderer is a child of the widget and is destroyed with it, so the SVG is loaded once
    // and reused by every paint.
    explicit AboutIcon(QWidget* parent = nullptr)
        : QWidget(parent), svg_(new QSvgRenderer(QStringLiteral(":/assets/images/icon.svg"), this)) {
        setFixedSize(64, 64);
        // Lets clicks on the icon fall through to the header beneath, so that they count as taps
        // for the detector around it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        svg_->render(&p, QRectF(rect()));
    }

private:
    QSvgRenderer* svg_;
};

// Styles the label at once and again on either theme signal. The label is the context object of
// both connections, so they end when it is destroyed. The theme context is held by reference and
// must outlive the label.
void aboutStyle(ViewContext& ctx, QLabel* label, TextStyle style, SchemeRole role) {
    const auto restyle = [&ctx, label, style, role] {
        const Theme& t = ctx.theme();
        label->setFont(t.font(style));
        // Starting from the label's own palette changes the text colour and leaves its other roles
        // as they are.
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, t.color(role));
        label->setPalette(pal);
    };
    restyle();
    QObject::connect(&ctx.theme(), &Theme::changed, label, restyle);
    QObject::connect(&ctx.theme(), &Theme::metricsChanged, label, restyle);
}

// The libraries and fonts in use, with their licences (names of the projects, not texts to translate).
struct AboutLicense {
    const char* name;
    // Read as Latin-1, while the name is read as UTF-8, so only the name may hold characters
    // outside Latin-1.
    const char* license;
};
constexpr AboutLicense kAboutLicenses[] = {
    {"Qt 6 (Widgets, Network, Svg, HTTP Server, WebEngine)", "LGPL-3.0"},
    {"QCoro", "MIT"},
    {"nlohmann/json", "MIT"},
    {"SQLite", "Public domain"},
    {"SQLiteCpp", "MIT"},
    {"QuickJS", "MIT"},
    {"yaml-cpp", "MIT"},
    {"libzip", "BSD-3-Clause"},
    {"QtKeychain", "BSD-3-Clause"},
    {"QScintilla", "GPL-3.0"},
    {"libqrencode", "LGPL-2.1"},
    {"ZXing-C++", "Apache-2.0"},
    {"ICU", "Unicode-3.0"},
    {"material-color-utilities", "Apache-2.0"},
    {"Noto Color Emoji, Noto CJK", "OFL-1.1"},
    {"JetBrains Mono", "OFL-1.1"},
    {"Material Design icons", "Apache-2.0"},
};

} // namespace

// ---- DeveloperModeDetector -----------------------------------------------------------------------------

DeveloperModeDetector::DeveloperModeDetector(ViewContext& ctx, QWidget* child,
                                             std::function<void()> onEnabled, QWidget* parent)
    : QWidget(parent), onEnabled_(std::move(onEnabled)), timer_(ctx.clock()) {
    setObjectName(QStringLiteral("developerModeDetector"));
    auto* box = new QVBoxLayout(this);
    // Without margins the detector's area is exactly that of its child, so there is no invisible
    // border that also takes taps.
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(child);
}

// The first four taps each start the reset timer anew, so the limit applies to the gap between
// taps and not to the whole series. Taps at 0, 900, 1800, 2700 and 3600 ms reach five, whereas a
// pause of more than 1000 ms starts again from one.
void DeveloperModeDetector::tap() {
    ++count_;
    if (count_ < kTaps) {
        timer_.start(kResetMs, [this] { reset(); });
        return;
    }
    // An empty action is skipped, but the count still starts over. The action must not destroy
    // this detector, because reset() uses its members right afterwards.
    if (onEnabled_) onEnabled_();
    reset();
}

// Runs both when the timer expires and after the fifth tap. In the second case the timer started
// by the fourth tap is still pending; without the stop it would clear the first taps of a new
// series.
void DeveloperModeDetector::reset() {
    count_ = 0;
    timer_.stop();
}

// A tap is a left button release inside the widget, so dragging off the header before letting go
// does not count. The position is relative to this widget, as rect() is.
void DeveloperModeDetector::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
    QWidget::mouseReleaseEvent(e);
}

// ---- AboutView -----------------------------------------------------------------------------------------

AboutView::AboutView(ViewContext& ctx, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("aboutView"));
    using L = AppLocalizations;
    auto* page = new SettingsPage<AppSetting>(ctx, appSettingProvider);

    auto* identity = new QWidget;
    identity->setObjectName(QStringLiteral("aboutIdentity"));
    auto* column = new QVBoxLayout(identity);
    column->setContentsMargins(16, 16, 16, 8);
    column->setSpacing(24);
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(16);
    headerRow->addWidget(new AboutIcon);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    auto* name = new QLabel(QString::fromUtf8(kAppDisplayName));
    name->setObjectName(QStringLiteral("aboutName"));
    aboutStyle(ctx, name, TextStyle::headlineSmall, SchemeRole::onSurface);
    auto* version = new QLabel(aboutVersion());
    version->setObjectName(QStringLiteral("aboutVersion"));
    aboutStyle(ctx, version, TextStyle::bodyMedium, SchemeRole::onSurfaceVariant);
    names->addStretch(1);
    names->addWidget(name);
    names->addWidget(version);
    names->addStretch(1);
    headerRow->addLayout(names, 1);
    // As with the icon, releases over the two texts have to go to the header for the detector to
    // see them.
    for (QLabel* l : {name, version})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The callbacks below copy this pointer and run long after the constructor has returned, so
    // the context must outlive the page.
    ViewContext* c = &ctx;
    detector_ = new DeveloperModeDetector(ctx, header, [c] {
        c->state().notifier(appSettingProvider).update([](const AppSettingProps& old) {
            // The new state starts as a full copy, so the other application settings keep their
            // values. Repeating the five taps leaves the mode on; nothing here switches it off.
            AppSettingProps next = old;
            next.developerMode = true;
            return next;
        });
        // The setting is already written at this point, so without services only the notice is
        // lost.
        if (GlobalServices* s = c->services()) s->showNotifier(c->l10n().developerModeEnableTip());
    });
    column->addWidget(detector_);

    auto* tagline = new QLabel;
    tagline->setObjectName(QStringLiteral("aboutTagline"));
    tagline->setWordWrap(true);
    // The tagline may come from the remote service, so any markup in it is shown as literal
    // characters.
    tagline->setTextFormat(Qt::PlainText);
    aboutStyle(ctx, tagline, TextStyle::bodyMedium, SchemeRole::onSurfaceVariant);
    onRetranslate(ctx, tagline, [c, tagline] { tagline->setText(zentorraAboutTagline(*c)); });
    column->addWidget(tagline);
    page->addSection(std::nullopt, {identity});

    // Returns the row it names, so that a row can be created and named inside the section's list.
    // These names are the keys that row() searches for.
    const auto named = [](ListItem* row, const char* n) {
        row->setObjectName(QString::fromLatin1(n));
        return row;
    };
    // The catalogue's description may be empty; the row then has none.
    ListItem* licenses = named(new ListItem(ctx, page), "licensesItem");
    licenses->setTrailing(new CardIcon(ctx, icons::glyph(icons::chevronRight)));
    onRetranslate(ctx, licenses, [c, licenses] { licenses->setTitle(c->l10n().ztThirdPartyLicenses()); });
    OpenDelegate open;
    // The delegate holds a factory, so the licences page and its rows are not built together with
    // this page.
    open.view = [c]() -> QWidget* { return new LicensesPage(*c, aboutVersion()); };
    licenses->setDelegate(open);
    page->addSection(SettingsText(&L::more),
                     {named(page->linkRow(&L::ztTelegramSupport, zentorraTelegramLink(ctx)), "telegramItem"),
                      named(page->linkRow(&L::ztOfficialSite, zentorraOfficialSiteLink(ctx)), "siteItem"),
                      named(page->linkRow(&L::ztAvatarCredit, QUrl(QString::fromLatin1(kAvatarStyleUrl)),
                                          SettingsText(QString::fromUtf8(kAboutAvatarCredit))),
                            "avatarCreditItem"),
                      named(page->linkRow(&L::ztOpenSource, QUrl(QString::fromLatin1(kSourceCodeUrl)),
                                          SettingsText(&L::ztOpenSourceDesc)),
                            "sourceItem"),
                      licenses});
    if (QWidget* body = page->listView()->widget(); body && body->layout()) {
        // The margins are a copy and have to be written back. Top and bottom are raised to at
        // least 16: a margin of 8 becomes 16, one of 24 stays.
        QMargins m = body->layout()->contentsMargins();
        m.setTop(std::max(m.top(), 16));
        m.setBottom(std::max(m.bottom(), 16));
        body->layout()->setContentsMargins(m);
    }

    auto* scaffold = CommonScaffold::base(ctx, ctx.l10n().about(), {}, page, this);
    onRetranslate(ctx, scaffold, [&ctx, scaffold] { scaffold->setTitle(ctx.l10n().about()); });
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(scaffold);
}

// Searches all descendants, since the rows sit deep inside the scaffold and its list. An unknown
// name gives null.
ListItem* AboutView::row(const QString& name) const {
    return findChild<ListItem*>(name);
}

// Reads the text back from the label, so the result is what the page currently shows, in the
// current language.
QString AboutView::tagline() const {
    auto* label = findChild<QLabel*>(QStringLiteral("aboutTagline"));
    return label ? label->text() : QString();
}

// ---- LicensesPage --------------------------------------------------------------------------------------

LicensesPage::LicensesPage(ViewContext& ctx, const QString& version, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("licensesPage"));
    QList<QWidget*> rows;
    auto* head = new ListItem(ctx);
    head->setObjectName(QStringLiteral("licensesApp"));
    head->setTitle(QString::fromUtf8(kAppDisplayName));
    head->setSubtitle(version);
    head->setHighlight(false);
    rows << head;
    // The rows follow the table's order beneath the application's own row, so a new table entry
    // appears without further changes.
    for (const AboutLicense& l : kAboutLicenses) {
        auto* row = new ListItem(ctx);
        row->setTitle(QString::fromUtf8(l.name));
        row->setSubtitle(QString::fromLatin1(l.license));
        row->setHighlight(false);
        rows << row;
    }
    QScrollArea* list = generateListView(generateSection(ctx, rows, true, false));
    auto* scaffold = CommonScaffold::base(ctx, ctx.l10n().ztThirdPartyLicenses(), {}, list, this);
    // The title passed at construction is fixed text; this callback replaces it when the language
    // changes.
    onRetranslate(ctx, scaffold, [&ctx, scaffold] { scaffold->setTitle(ctx.l10n().ztThirdPartyLicenses()); });
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(scaffold);
}

} // namespace qv
