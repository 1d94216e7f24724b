/*
 * Turns the results of the detection checks into widget trees for the page's cards. The functions
 * keep nothing between calls: a content builder reads the state or result it is given once, picks
 * colours, glyphs and texts through the look-up helpers at the top, and returns a root widget
 * without a parent, which the caller has to place and own. A later change of state shows only when
 * the caller builds the content again. The single way back is the reset button of the diagnosis,
 * which calls the function handed in.
 */
#include "views/diagnostics/zentorra_detection_cards.h"

#include "l10n/app_localizations.h"
#include "widgets/buttons.h"
#include "widgets/circle_loading.h"
#include "widgets/emoji_text.h"
#include "widgets/icons.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

namespace qv {

namespace {

// These are code points of the icon font, so they have to go through detectGlyph, which sets that
// font; in a text font they would not show the icon.
constexpr char16_t kDetectGlobe = 0xe80b;    // public
constexpr char16_t kDetectWarn = 0xe001;     // error_outline
constexpr char16_t kDetectInfo = 0xe88f;     // info_outline
constexpr char16_t kDetectLinkOff = 0xe16f;  // link_off
constexpr char16_t kDetectMinus = 0xe15d;    // remove_circle_outline
constexpr char16_t kDetectQuestion = 0xe8fd; // help_outline
constexpr char16_t kDetectRestore = 0xe8b3;  // restore

// A label in a colour of its own. Inside a card (a button) a label would paint in the card's button text
// colour, since it inherits the card's foreground role; this one paints its window text.
class DetectColorLabel final : public QLabel {
public:
    DetectColorLabel(const QString& text, const QColor& color) : QLabel(text) {
        // The role decides which palette entry the text is drawn with, so it has to match the
        // entry set below. The palette is a copy of the label's own with that one colour replaced.
        setForegroundRole(QPalette::WindowText);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, color);
        setPalette(pal);
    }
};

// A one-pixel line in a colour of its own.
class DetectRule final : public QWidget {
public:
    // Only the height is fixed; the width is left to the layout, so the line runs as wide as its
    // column.
    explicit DetectRule(const QColor& color) : color_(color) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

private:
    QColor color_;
};

// The muted text colour is read from the theme at each call, so a card that is built again picks
// up the scheme of that moment.
QColor detectNeutral(ViewContext& ctx) {
    return ctx.theme().color(SchemeRole::onSurfaceVariant);
}

// A plain-text label in a text style and colour.
QLabel* detectLabel(ViewContext& ctx, const QString& text, TextStyle style, const QColor& color,
                    const char* name = nullptr) {
    auto* label = new DetectColorLabel(text, color);
    if (name) label->setObjectName(QString::fromLatin1(name));
    // Left to itself a QLabel guesses the format and would render text that looks like HTML.
    // Names, regions and notes come from outside, so the format is fixed to plain.
    label->setTextFormat(Qt::PlainText);
    label->setFont(ctx.theme().font(style));
    return label;
}

QLabel* detectGlyph(ViewContext& ctx, char16_t glyph, const QColor& color, int size) {
    auto* label = new DetectColorLabel(icons::glyph(glyph), color);
    label->setFont(Theme::iconFont(size));
    // The box is as large as the font's size, so glyphs of one size line up in a column whatever
    // their own widths are.
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    Q_UNUSED(ctx);
    return label;
}

// Flags and region codes in the emoji face, one line, clipped.
QLabel* detectEmojiLabel(ViewContext& ctx, const QString& text, const QColor& color) {
    QLabel* label = detectLabel(ctx, text, TextStyle::bodySmall, color);
    QFont f = label->font();
    // The emoji family comes first and the style's own family second, so flags are taken from the
    // former and characters it lacks fall back to the latter. The size and weight of the style
    // stay.
    f.setFamilies({QStringLiteral("Twemoji"), f.family()});
    label->setFont(f);
    return label;
}

QWidget* detectSpinnerRow(ViewContext& ctx, const QString& text) {
    auto* row = new QWidget;
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 8, 0, 8);
    box->setSpacing(10);
    auto* spin = new CommonCircleLoading(ctx);
    spin->setFixedSize(18, 18);
    box->addWidget(spin);
    // With an empty text only the spinner is shown, without an empty label taking up spacing
    // beside it.
    if (!text.isEmpty()) box->addWidget(detectLabel(ctx, text, TextStyle::bodyMedium, detectNeutral(ctx)));
    box->addStretch(1);
    return row;
}

// The glyph and colour that stand for a severity. The diagnosis uses one for its headline and one
// for each item, so both speak the same visual language.
struct LevelLook {
    char16_t glyph;
    QColor color;
};

LevelLook levelLook(ViewContext& ctx, DiagLevel level) {
    switch (level) {
    case DiagLevel::ok:
        return {icons::checkCircle, detectColors::green};
    case DiagLevel::warn:
        return {kDetectWarn, detectColors::amber};
    case DiagLevel::bad:
        return {icons::cancel, detectColors::red};
    case DiagLevel::info:
        // Info leaves the switch and shares the neutral look below, which also gives the function
        // a value to return for a number outside the enum.
        break;
    }
    return {kDetectInfo, detectNeutral(ctx)};
}

// What an unlock tile shows for a status: the colour serves the side bar, the badge and its text,
// while glyph and label fill the badge.
struct StatusLook {
    QColor color;
    char16_t glyph;
    QString label;
};

StatusLook statusLook(ViewContext& ctx, UnlockStatus status) {
    const AppLocalizations& l = ctx.l10n();
    const QColor neutral = ctx.theme().color(SchemeRole::outline);
    switch (status) {
    case UnlockStatus::idle:
        return {neutral, kDetectLinkOff, l.ztUnlockAfterConnect()};
    case UnlockStatus::loading:
        // No glyph and no label: detectionUnlockTile shows a spinner instead of the badge for this
        // status, and only the colour is used, for the side bar.
        return {neutral, 0, {}};
    case UnlockStatus::yes:
        return {detectColors::green, icons::checkCircle, QStringLiteral("Yes")};
    case UnlockStatus::no:
        return {detectColors::red, icons::cancel, QStringLiteral("No")};
    case UnlockStatus::na:
        return {neutral, kDetectMinus, l.ztNotApplicable()};
    case UnlockStatus::error:
        break;
    }
    // A failed check stays neutral instead of red, since red is kept for a definite no. The label
    // tells it apart from the other neutral states.
    return {neutral, kDetectQuestion, l.ztCheckFailed()};
}

} // namespace

QColor latencyColor(std::optional<int> ms) {
    // The missing value is tested first, so the number is read only when there is one. The limits
    // belong to the slower side: 299 is green, 300 and 799 are amber, 800 and a timeout are
    // latencyRed.
    if (!ms || *ms >= 800) return detectColors::latencyRed;
    if (*ms >= 300) return detectColors::amber;
    return detectColors::green;
}

// Looks the display name up in two steps, first among the brand names that read the same in every
// language, then among the translated ones. "Disney+" gives
// "assets/images/services/disneyplus.png"; an unknown name gives an empty string, which
// zentorraServiceIcon answers with the globe.
QString zentorraServiceIconAsset(const QString& name) {
    const AppLocalizations& l = currentAppLocalizations();
    static const std::pair<const char*, const char*> kFixed[] = {
        {"YouTube Premium", "youtube"}, {"YouTube", "youtube"},   {"Netflix", "netflix"},
        {"Disney+", "disneyplus"},      {"ChatGPT", "chatgpt"},   {"Claude", "claude"},
        {"Spotify", "spotify"},         {"TikTok", "tiktok"},     {"Cloudflare", "cloudflare"},
        {"Google", "google"},           {"jsDelivr", "jsdelivr"},
    };
    QString key;
    // The whole name is compared, case included, so "YouTube" does not catch "YouTube Premium" and
    // the order of the table does not matter.
    for (const auto& [display, k] : kFixed)
        if (name == QLatin1String(display)) key = QLatin1String(k);
    if (key.isEmpty()) {
        // These names are translated, so they are compared with the texts of the current language.
        // The three Bilibili entries share one picture.
        if (name == l.ztBiliMainland() || name == l.ztBiliHkMoTw() || name == l.ztBilibili())
            key = QStringLiteral("bilibili");
        else if (name == l.ztBaidu())
            key = QStringLiteral("baidu");
        else if (name == l.ztTaobao())
            key = QStringLiteral("taobao");
        else if (name == l.ztWeChat())
            key = QStringLiteral("wechat");
        else if (name == l.ztDouyin())
            key = QStringLiteral("douyin");
    }
    return key.isEmpty() ? QString()
                         : QStringLiteral("assets/images/services/") + key + QStringLiteral(".png");
}

QLabel* zentorraServiceIcon(ViewContext& ctx, const QString& name, int size) {
    const QString asset = zentorraServiceIconAsset(name);
    // The asset path becomes a Qt resource path. An empty path and a picture that cannot be loaded
    // both leave a null pixmap, so one test below covers both.
    const QPixmap image(asset.isEmpty() ? QString() : QStringLiteral(":/") + asset);
    if (image.isNull()) return detectGlyph(ctx, kDetectGlobe, detectNeutral(ctx), size);
    // Rounded at 0.22 of the size.
    QPixmap rounded(size, size);
    // A new pixmap has undefined contents; without this fill the corners outside the rounded clip
    // would show leftovers.
    rounded.fill(Qt::transparent);
    QPainter p(&rounded);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    // The radius follows the size, so the shape looks alike at each scale: 32 pixels give 7.04 and
    // 18 pixels give 3.96.
    clip.addRoundedRect(QRectF(0, 0, size, size), 0.22 * size, 0.22 * size);
    p.setClipPath(clip);
    // The picture is stretched to the square whatever its own proportions are, so the assets need
    // to be square to keep their shape.
    p.drawPixmap(QRect(0, 0, size, size), image);
    // Painting has to be finished before the pixmap is handed to the label, as the painter would
    // otherwise still be active on it.
    p.end();
    auto* label = new QLabel;
    label->setPixmap(rounded);
    label->setFixedSize(size, size);
    return label;
}

// Builds the headline, the items and, when the system proxy is flagged, the reset button. Without
// a diagnosis it shows a spinner or a "not checked" text. Once there is one, it stays on view
// while a newer diagnosis runs, because diagRunning is looked at only when there is none.
QWidget* detectionDiagContent(ViewContext& ctx, const DetectionPageState& state,
                              std::function<void()> onReset) {
    const AppLocalizations& l = ctx.l10n();
    auto* face = new QWidget;
    face->setObjectName(QStringLiteral("detectDiagContent"));
    auto* column = new QVBoxLayout(face);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (!state.diagnosis) {
        if (state.diagRunning)
            column->addWidget(detectSpinnerRow(ctx, l.ztCheckingLocalEnv()));
        else
            column->addWidget(detectLabel(ctx, l.ztNotChecked(), TextStyle::bodyMedium, detectNeutral(ctx),
                                          "detectDiagNotChecked"));
        return face;
    }
    const LocalDiagnosis& d = *state.diagnosis;
    const LevelLook head = levelLook(ctx, d.level);
    auto* headRow = new QHBoxLayout;
    headRow->setSpacing(8);
    headRow->addWidget(detectGlyph(ctx, head.glyph, head.color, 22), 0, Qt::AlignTop);
    QLabel* summary = detectLabel(ctx, d.summary, TextStyle::titleSmall, head.color, "detectDiagSummary");
    // The summary wraps and takes the remaining width, while the glyph is held at the top so it
    // stays beside the first line.
    summary->setWordWrap(true);
    headRow->addWidget(summary, 1);
    column->addLayout(headRow);
    // The rule belongs to the items; with none, the headline stands alone without a line under it.
    if (!d.items.isEmpty()) {
        column->addWidget(new DetectRule(ctx.theme().color(SchemeRole::outlineVariant)));
        auto* rows = new QGridLayout;
        rows->setHorizontalSpacing(10);
        rows->setVerticalSpacing(4);
        // The titles get at least 120 pixels so the values start at one edge, and the value column
        // takes the width that is left.
        rows->setColumnMinimumWidth(1, 120);
        rows->setColumnStretch(2, 1);
        // The grid row is counted apart from the items, because a note takes a row of its own.
        // With a note on the first of two items, the rows are 0 for the item, 1 for its note and 2
        // for the second item.
        int r = 0;
        for (const DiagItem& item : d.items) {
            const LevelLook look = levelLook(ctx, item.level);
            rows->addWidget(detectGlyph(ctx, look.glyph, look.color, 18), r, 0, Qt::AlignTop);
            rows->addWidget(detectLabel(ctx, item.title, TextStyle::bodyMedium, detectNeutral(ctx)), r, 1,
                            Qt::AlignTop);
            QLabel* value = detectLabel(ctx, item.value, TextStyle::titleSmall,
                                        ctx.theme().color(SchemeRole::onSurface), "detectDiagValue");
            value->setWordWrap(true);
            rows->addWidget(value, r, 2);
            ++r;
            if (item.note) {
                QLabel* note = detectLabel(ctx, *item.note, TextStyle::bodySmall, detectNeutral(ctx));
                note->setWordWrap(true);
                // The note spans the title and value columns and leaves the glyph column empty, so
                // it reads as part of the item above.
                rows->addWidget(note, r, 1, 1, 2);
                ++r;
            }
        }
        column->addLayout(rows);
    }
    if (d.systemProxyHijacked) {
        auto* reset = new CommonButton(ctx, CommonButton::Kind::tonal, l.ztResetZentorraSystemProxy());
        reset->setObjectName(QStringLiteral("detectResetProxy"));
        // The button is disabled during a reset and a spinner takes the place of its icon. The
        // page state carries the flag, so a rebuilt card shows the same thing.
        reset->setEnabled(!state.resetting);
        auto* resetRow = new QHBoxLayout;
        if (state.resetting) {
            auto* spin = new CommonCircleLoading(ctx);
            spin->setFixedSize(18, 18);
            resetRow->addWidget(spin);
        } else {
            reset->setIconGlyph(icons::glyph(kDetectRestore));
        }
        resetRow->addWidget(reset);
        resetRow->addStretch(1);
        // The callback is copied into the connection, which ends with the button, so it does not
        // depend on the caller's copy staying alive.
        QObject::connect(reset, &QAbstractButton::clicked, reset, [onReset] { onReset(); });
        column->addSpacing(4);
        column->addLayout(resetRow);
        QLabel* hint = detectLabel(ctx, l.ztResetProxyHint(), TextStyle::bodySmall, detectNeutral(ctx));
        hint->setWordWrap(true);
        column->addWidget(hint);
    }
    return face;
}

// Lays a coloured bar, the service icon and a column of texts side by side: the name, then a badge
// or spinner with the region, then the note.
QWidget* detectionUnlockTile(ViewContext& ctx, const UnlockResult& result) {
    const StatusLook look = statusLook(ctx, result.status);
    auto* tile = new QFrame;
    tile->setObjectName(QStringLiteral("detectUnlockTile"));
    // A plain frame does not paint its palette's window colour by itself; this flag makes it do
    // so. The bar and the badge below need it for the same reason.
    tile->setAutoFillBackground(true);
    QPalette tilePal = tile->palette();
    tilePal.setColor(QPalette::Window, ctx.theme().color(SchemeRole::surfaceContainer));
    tile->setPalette(tilePal);
    auto* outer = new QHBoxLayout(tile);
    // There is no margin at the left, top and bottom, so the bar touches the tile's edges. The
    // texts bring their own 10 pixels above and below.
    outer->setContentsMargins(0, 0, 10, 0);
    outer->setSpacing(10);
    auto* bar = new QWidget;
    bar->setFixedWidth(4);
    bar->setAutoFillBackground(true);
    QPalette barPal = bar->palette();
    barPal.setColor(QPalette::Window, look.color);
    bar->setPalette(barPal);
    outer->addWidget(bar);
    outer->addWidget(zentorraServiceIcon(ctx, result.name, 32), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 10, 0, 10);
    texts->setSpacing(4);
    QLabel* name = detectLabel(ctx, result.name, TextStyle::titleSmall,
                               ctx.theme().color(SchemeRole::onSurface), "detectUnlockName");
    // A long name wraps under itself rather than running out of the tile, and the tile grows to its lines
    // (a policy without height-for-width would keep the tile one line high and cut the wrapped name).
    name->setWordWrap(true);
    name->setMinimumWidth(0);
    QSizePolicy namePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    namePolicy.setHeightForWidth(true);
    name->setSizePolicy(namePolicy);
    texts->addWidget(name);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    // While the check runs there is no verdict to label, so the spinner stands where the badge
    // will be.
    if (result.status == UnlockStatus::loading) {
        auto* spin = new CommonCircleLoading(ctx);
        spin->setFixedSize(16, 16);
        line->addWidget(spin);
    } else {
        auto* badge = new QFrame;
        badge->setObjectName(QStringLiteral("detectUnlockBadge"));
        badge->setAutoFillBackground(true);
        QPalette pal = badge->palette();
        // The badge's background is the status colour made translucent, so the glyph and text in
        // the full colour stay readable on it.
        pal.setColor(QPalette::Window, withAlpha(look.color, 36));
        badge->setPalette(pal);
        auto* inner = new QHBoxLayout(badge);
        inner->setContentsMargins(6, 1, 8, 1);
        inner->setSpacing(3);
        inner->addWidget(detectGlyph(ctx, look.glyph, look.color, 14));
        inner->addWidget(
            detectLabel(ctx, look.label, TextStyle::labelMedium, look.color, "detectUnlockStatus"));
        line->addWidget(badge);
    }
    // The region is optional; when present, its code follows the flag, so the place is still named
    // if the flag cannot be drawn.
    if (!result.region.isEmpty())
        line->addWidget(detectEmojiLabel(ctx,
                                         countryCodeToEmoji(result.region) + QLatin1Char(' ') + result.region,
                                         ctx.theme().color(SchemeRole::onSurface)));
    line->addStretch(1);
    texts->addLayout(line);
    // The note on a line of its own under the badge, wrapping; one that only repeats the badge is left out.
    if (!result.note.isEmpty() && result.note != look.label) {
        auto* note = new EmojiText(ctx, result.note, TextStyle::bodySmall);
        note->setObjectName(QStringLiteral("detectUnlockNote"));
        note->setColorRole(SchemeRole::onSurfaceVariant);
        // The note comes from outside and can be long, so it is cut with dots after three lines to
        // keep one tile from outgrowing its neighbours.
        note->setMaxLines(3);
        note->setElideMode(Qt::ElideRight);
        note->setToolTip(result.note);
        note->setMinimumWidth(0);
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        note->setSizePolicy(policy);
        texts->addWidget(note);
    }
    outer->addLayout(texts, 1);
    // A tile with a short name and no note still gets this height; taller contents can make it
    // grow.
    tile->setMinimumHeight(64);
    return tile;
}

QWidget* detectionLatencyContent(ViewContext& ctx, const QString& title, const QColor& dot,
                                 const QList<LatencyResult>& results) {
    auto* face = new QWidget;
    auto* column = new QVBoxLayout(face);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new DetectColorLabel(QStringLiteral("●"), dot));
    head->addWidget(detectLabel(ctx, title, TextStyle::titleSmall, dot));
    head->addStretch(1);
    column->addLayout(head);
    // An empty list is read as a test still under way. The run clears its lists before it
    // measures, so the spinner comes back on a repeat.
    if (results.isEmpty()) {
        column->addWidget(detectSpinnerRow(ctx, ctx.l10n().ztTesting()));
        return face;
    }
    for (const LatencyResult& r : results) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(zentorraServiceIcon(ctx, r.name, 18));
        // The name takes the spare width and pushes the dot and the time to the right edge, where
        // they line up from row to row.
        row->addWidget(
            detectLabel(ctx, r.name, TextStyle::bodyMedium, ctx.theme().color(SchemeRole::onSurface)), 1);
        // One colour serves both the dot and the time. A result of 250 shows a green "250 ms"; one
        // without a value shows the timeout text in latencyRed.
        const QColor c = latencyColor(r.ms);
        row->addWidget(detectLabel(ctx, QStringLiteral("●"), TextStyle::labelSmall, c));
        row->addWidget(
            detectLabel(ctx, r.ms ? QString::number(*r.ms) + QStringLiteral(" ms") : ctx.l10n().ztTimeout(),
                        TextStyle::labelLarge, c, "detectLatencyTime"));
        column->addLayout(row);
    }
    return face;
}

QWidget* detectionIpContent(ViewContext& ctx, const DetectionPageState& state, int perLine) {
    const AppLocalizations& l = ctx.l10n();
    auto* face = new QWidget;
    face->setObjectName(QStringLiteral("detectIpContent"));
    auto* column = new QVBoxLayout(face);
    column->setContentsMargins(0, 0, 0, 0);
    // Loading is tested before the result, since the address of the previous run is still in the
    // state while a new lookup runs, and it should not pass for the current one.
    if (state.ipLoading) {
        auto* spin = new CommonCircleLoading(ctx);
        spin->setFixedSize(24, 24);
        column->addWidget(spin, 0, Qt::AlignCenter);
        return face;
    }
    if (!state.exitInfo) {
        // Connected, the lookups were made and none answered: that is what the card says then.
        column->addWidget(
            detectLabel(ctx, state.ranConnected ? l.ztNetErrUnreachable() : l.ztCheckFailedConnectFirst(),
                        TextStyle::bodyMedium, detectNeutral(ctx), "detectIpFailed"));
        return face;
    }
    const ExitIpInfo& info = *state.exitInfo;
    // A field the lookup left empty shows a dash, so its label does not stand over a blank.
    const auto orDash = [](const QString& s) { return s.isEmpty() ? QStringLiteral("-") : s; };
    const std::pair<QString, QString> pairs[] = {
        {l.ztIpAddress(), orDash(info.ip)},
        {l.ztCountryRegion(), countryCodeToEmoji(info.countryCode) + QLatin1Char(' ') + info.country},
        {l.ztCity(), orDash(info.city)},
        {QStringLiteral("ISP"), orDash(info.isp)},
    };
    // Label over value, the pairs wrapping onto further lines when the width is short.
    auto* flow = new QGridLayout;
    flow->setHorizontalSpacing(24);
    flow->setVerticalSpacing(10);
    // The mobile view overrides the caller's number. The value divides the index below, so a
    // caller must pass at least 1.
    if (ctx.elements().isMobileView()) perLine = 2;
    int i = 0;
    for (const auto& [label, value] : pairs) {
        auto* pair = new QVBoxLayout;
        pair->setSpacing(2);
        pair->addWidget(detectLabel(ctx, label, TextStyle::labelMedium, detectNeutral(ctx)));
        QLabel* v = detectEmojiLabel(ctx, value, ctx.theme().color(SchemeRole::onSurface));
        v->setFont(ctx.theme().font(TextStyle::titleSmall));
        v->setObjectName(QStringLiteral("detectIpValue"));
        // The values can be marked with the mouse, so an address can be copied.
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        pair->addWidget(v);
        // Quotient and remainder give the cell. With 4 on a line the four pairs fill row 0; with
        // 2, the third pair has index 2 and starts row 1 at column 0.
        flow->addLayout(pair, i / perLine, i % perLine);
        ++i;
    }
    column->addLayout(flow);
    return face;
}

// Adds one line per result in the order given: verdict, icon, name, a domestic or international
// tag, and the country at the right. With no results the content is simply empty.
QWidget* detectionSplitContent(ViewContext& ctx, const QList<SplitRouteResult>& results) {
    const AppLocalizations& l = ctx.l10n();
    auto* face = new QWidget;
    face->setObjectName(QStringLiteral("detectSplitContent"));
    auto* column = new QVBoxLayout(face);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const SplitRouteResult& r : results) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(r.ok ? detectGlyph(ctx, icons::checkCircle, detectColors::green, 18)
                            : detectGlyph(ctx, kDetectWarn, detectColors::red, 18));
        row->addWidget(zentorraServiceIcon(ctx, r.name, 18));
        row->addWidget(
            detectLabel(ctx, r.name, TextStyle::bodyMedium, ctx.theme().color(SchemeRole::onSurface)));
        auto* tag = detectLabel(ctx, r.domestic ? l.ztDomestic() : l.ztInternational(), TextStyle::labelSmall,
                                detectNeutral(ctx));
        // Filling the label's background turns the text into a tag; the margins set below keep the
        // text off the tag's edges.
        tag->setAutoFillBackground(true);
        QPalette pal = tag->palette();
        pal.setColor(QPalette::Window, ctx.theme().color(SchemeRole::surfaceContainerHighest));
        tag->setPalette(pal);
        tag->setContentsMargins(6, 1, 6, 1);
        row->addWidget(tag);
        row->addStretch(1);
        // Without a country a globe emoji takes the place of flag and code, so the right column is
        // not left blank.
        const QString where = r.country.isEmpty()
                                  ? QStringLiteral("🌐")
                                  : countryCodeToEmoji(r.country) + QLatin1Char(' ') + r.country;
        QLabel* country = detectEmojiLabel(ctx, where, ctx.theme().color(SchemeRole::onSurface));
        country->setObjectName(QStringLiteral("detectSplitCountry"));
        row->addWidget(country);
        column->addLayout(row);
    }
    return face;
}

} // namespace qv
