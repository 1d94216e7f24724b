/*
 * Shows what a list or page displays when it has nothing in it, and the traffic quota of a
 * subscription. NullStatus stacks an illustration over a label, the illustration fills a star
 * behind a child image, and that image renders SVG text whose colours were swapped for the
 * theme's. Theme colours are baked in when the image loads, so a theme change reloads it, while
 * the other widgets read colours as they paint and only repaint. The quota drawing lives in free
 * functions, so a painted list and SubscriptionInfoView produce the same bar and line.
 */
#include "widgets/empty_state.h"

#include "l10n/app_localizations.h"
#include "models/utils.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextLayout>

#include <cmath>

namespace qv {

namespace {

// The assets are read once per process; an unreadable one is remembered as empty.
const QByteArray& assetText(const QString& path) {
    // Callers get a reference into this hash, so they must finish with it before asking for
    // another path, since an insertion may move the entries.
    static QHash<QString, QByteArray> cache;
    auto it = cache.find(path);
    if (it == cache.end()) {
        QFile f(path);
        // A failed open is stored as an empty array too, so the file is not tried again on the
        // next theme change.
        it = cache.insert(path, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }
    return *it;
}

QByteArray colourText(const QColor& c) {
    // rgb() carries alpha in its top byte; the mask drops it and the padding keeps six digits, so
    // blue 10 alone gives "#00000a".
    return QStringLiteral("#%1").arg(c.rgb() & 0xFFFFFF, 6, 16, QLatin1Char('0')).toLatin1();
}

} // namespace

QByteArray recolourIllustration(QByteArray svg, const Theme& theme) {
    const std::pair<const char*, SchemeRole> table[] = {
        {"#E8DEF8", SchemeRole::secondaryContainer},
        {"#6750A4", SchemeRole::primary},
        {"#FDF7FF", SchemeRole::surface},
        {"#C4C7C5", SchemeRole::outlineVariant},
    };
    // The replacements run one after another on the same text. Each search string has an
    // upper-case letter and the inserted colours are lower case, so a colour written by one pass
    // cannot be matched by a later one.
    for (const auto& [from, role] : table)
        svg.replace(from, colourText(theme.color(role)));
    return svg;
}

ThemeAwareSvg::ThemeAwareSvg(ViewContext& ctx, const QString& assetPath, QWidget* parent)
    : QWidget(parent), ctx_(ctx), path_(assetPath) {
    setFixedSize(200, 200);
    load();
    // Repainting alone would show the old colours, because the renderer holds an already
    // recoloured copy of the image.
    connect(&ctx_.theme(), &Theme::changed, this, [this] {
        load();
        update();
    });
}

// Defined here because the header only forward-declares QSvgRenderer, and unique_ptr needs the
// complete type to delete it.
ThemeAwareSvg::~ThemeAwareSvg() = default;

void ThemeAwareSvg::load() {
    const QByteArray& text = assetText(path_);
    // Start from the failed state, so that both early returns below leave no stale renderer and
    // paintEvent() falls through to the error icon.
    renderer_.reset();
    failed_ = true;
    if (text.isEmpty()) return;
    auto r = std::make_unique<QSvgRenderer>(recolourIllustration(text, ctx_.theme()));
    if (!r->isValid()) return;
    renderer_ = std::move(r);
    failed_ = false;
}

void ThemeAwareSvg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (renderer_) {
        renderer_->render(&p, QRectF(0, 0, 200, 200));
        return;
    }
    p.setFont(Theme::iconFont(48));
    p.setPen(ctx_.theme().color(SchemeRole::error));
    p.drawText(rect(), Qt::AlignCenter, QString(QChar(0xe000)));
}

EmptyIllustration::EmptyIllustration(ViewContext& ctx, Look look, QWidget* parent)
    : QWidget(parent), ctx_(ctx), look_(std::move(look)) {
    setFixedSize(200, 200);
    // Reads look_.asset because the look parameter has already been moved from.
    image_ = new ThemeAwareSvg(ctx, look_.asset, this);
    // The star takes its colour at paint time, so a repaint is enough; the image reloads through
    // its own connection.
    connect(&ctx_.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void EmptyIllustration::resizeEvent(QResizeEvent*) {
    // Keeps the image centred; at the fixed size of 200 both offsets are 0.
    image_->move((width() - 200) / 2, (height() - 200) / 2);
}

void EmptyIllustration::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The parent paints before its children, which puts the star beneath image_.
    p.fillPath(roundedStarPath(look_.star, QRectF(rect())), ctx_.theme().color(look_.background));
}

namespace {
// Turns a short name into a resource path: "log" becomes ":/assets/images/empty/log.svg".
EmptyIllustration::Look makeLook(const char* name, SchemeRole bg, StarShape star) {
    return {QStringLiteral(":/assets/images/empty/%1.svg").arg(QLatin1String(name)), bg, star};
}
constexpr auto kSecondary = SchemeRole::secondaryContainer;
} // namespace

// The only illustration on primaryContainer; the six below share kSecondary.
LogEmptyIllustration::LogEmptyIllustration(ViewContext& ctx, QWidget* parent)
    : EmptyIllustration(ctx, makeLook("log", SchemeRole::primaryContainer, {5, 0.8, 0.7, 0.1, 0, 0.5}),
                        parent) {}
ProxyEmptyIllustration::ProxyEmptyIllustration(ViewContext& ctx, QWidget* parent)
    : EmptyIllustration(ctx, makeLook("proxy", kSecondary, {12, 0.8, 0.5, 0.4, 0, 0.6}), parent) {}
DataEmptyIllustration::DataEmptyIllustration(ViewContext& ctx, QWidget* parent)
    : EmptyIllustration(ctx, makeLook("data", kSecondary, {3, 1.0, 0.3, 0.5, 0, 0.2}), parent) {}
ProfileEmptyIllustration::ProfileEmptyIllustration(ViewContext& ctx, QWidget* parent)
    : EmptyIllustration(ctx, makeLook("profile", kSecondary, {8, 0.6, 1.0, 0.0, 0, 1.0}), parent) {}
ScriptEmptyIllustration::ScriptEmptyIllustration(ViewContext& ctx, QWidget* parent)
    : EmptyIllustration(ctx, makeLook("script", kSecondary, {3, 0.6, 0.6, 0.2, 0, 0.1}), parent) {}
RuleEmptyIllustration::RuleEmptyIllustration(ViewContext& ctx, QWidget* parent)
    : EmptyIllustration(ctx, makeLook("rule", kSecondary, {7, 0.3, 0.9, 0.1, 0, 0.0}), parent) {}
ConnectionEmptyIllustration::ConnectionEmptyIllustration(ViewContext& ctx, QWidget* parent)
    : EmptyIllustration(ctx, makeLook("connection", kSecondary, {4, 0.1, 1.0, 0.0, M_PI / 4, 1.0}), parent) {}

// ---- empty state

NullStatus::NullStatus(ViewContext& ctx, const QString& label, QWidget* illustration, QWidget* parent)
    : QWidget(parent), ctx_(ctx), label_(label),
      illustration_(illustration ? illustration : new DataEmptyIllustration(ctx)) {
    // Makes this widget the owner, whether the illustration was passed in or created just above
    // without a parent.
    illustration_->setParent(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(&ctx_.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    // A new font size changes both the hint and the wrapped label. place() is called directly
    // because the widget may keep its size and then get no resize event.
    connect(&ctx_.theme(), &Theme::metricsChanged, this, [this] {
        updateGeometry();
        place();
    });
}

void NullStatus::setLabel(const QString& label) {
    if (label == label_) return;
    label_ = label;
    // The label may now wrap to a different height, which moves the illustration as well. The size
    // hint allows for one line whatever the text, so it stays the same.
    place();
    update();
}

QSize NullStatus::sizeHint() const {
    const QSize ill = illustration_->sizeHint();
    // With a 200 x 200 illustration and a line height of 23.4 this gives 240 x 240, as 200 + 16 +
    // 24.
    return {std::max(ill.width(), 240),
            ill.height() + 16 + int(std::ceil(ctx_.theme().lineHeight(TextStyle::titleMedium)))};
}

void NullStatus::place() {
    // Must be the font that paintEvent() uses, or the measured wrapping would not match the drawn
    // text.
    const QFont font = toBold(ctx_.theme().font(TextStyle::titleMedium));
    // Leaves 16 px on each side, and at least 1 px of text width in a very narrow widget. The
    // height of 10000 below is just room for the text to wrap into.
    const int textWidth = std::max(1, width() - 32);
    const QRect text = QFontMetrics(font).boundingRect(QRect(0, 0, textWidth, 10000),
                                                       Qt::AlignHCenter | Qt::TextWordWrap, label_);
    const QSize ill = illustration_->sizeHint();
    const int runHeight = ill.height() + 16 + text.height();
    // Alignment (0, -0.25): the free space above is (1 - 0.25) / 2 of all of it.
    const int top = int(std::lround((height() - runHeight) * 0.375));
    illustration_->setGeometry((width() - ill.width()) / 2, top, ill.width(), ill.height());
    labelRect_ = QRect(16, top + ill.height() + 16, textWidth, text.height());
}

void NullStatus::resizeEvent(QResizeEvent*) {
    place();
}

void NullStatus::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(toBold(ctx_.theme().font(TextStyle::titleMedium)));
    p.setPen(opacity80(ctx_.theme().color(SchemeRole::onSurface)));
    p.drawText(labelRect_, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, label_);
}

// ---- subscription quota

QString subscriptionInfoText(const SubscriptionInfo& info, const AppLocalizations& l10n) {
    // Adding as doubles keeps two large byte counts from overflowing an integer sum.
    const double used = double(info.upload) + double(info.download);
    // expire counts seconds, hence the factor of 1000; 0 stands for no expiry.
    const QString expiry = info.expire == 0 ? l10n.infiniteTime()
                                            : QDateTime::fromMSecsSinceEpoch(info.expire * 1000)
                                                  .toLocalTime()
                                                  .toString(QStringLiteral("yyyy-MM-dd"));
    return traffic(used).show() + QStringLiteral(" / ") + traffic(double(info.total)).show() +
           QStringLiteral(" · ") + expiry;
}

SubscriptionInfoView::SubscriptionInfoView(ViewContext& ctx, std::optional<SubscriptionInfo> info,
                                           QWidget* parent)
    : QWidget(parent), ctx_(ctx), info_(std::move(info)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&ctx_.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx_.theme(), &Theme::metricsChanged, this, &QWidget::updateGeometry);
    // The text is built afresh at each paint, so a repaint picks up the new language.
    onRetranslate(ctx_, this, [this] { update(); });
}

void SubscriptionInfoView::setInfo(std::optional<SubscriptionInfo> info) {
    if (info == info_) return;
    info_ = std::move(info);
    // Going between empty and filled changes the height from 0 to a full block or back, so the
    // layout has to ask again.
    updateGeometry();
    update();
}

double SubscriptionInfoView::progress() const {
    // Also keeps the division below from dividing by zero. With 1 up, 2 down and a total of 4 the
    // result is 0.75; 5 used of 4 is held at 1.
    if (isEmpty()) return 0;
    return std::clamp((double(info_->upload) + double(info_->download)) / double(info_->total), 0.0, 1.0);
}

QString SubscriptionInfoView::text() const {
    return isEmpty() ? QString() : subscriptionInfoText(*info_, ctx_.l10n());
}

qreal subscriptionInfoHeight(const Theme& theme) {
    // Bar 6, gap 8, the text line and 4 below it: a 16 px line gives 34. paintSubscriptionInfo()
    // places its parts by the same figures.
    return 6 + 8 + std::ceil(theme.lineHeight(TextStyle::labelMedium)) + 4;
}

void paintSubscriptionInfo(QPainter& p, const QRectF& r, const SubscriptionInfo& info, const Theme& t,
                           const AppLocalizations& l10n) {
    // Painted lists call this without going through isEmpty(), so the zero total is checked here
    // again, before the division.
    if (info.total == 0) return;
    const double progress =
        std::clamp((double(info.upload) + double(info.download)) / double(info.total), 0.0, 1.0);
    const QColor primary = t.color(SchemeRole::primary);
    // The painter belongs to the caller, so its pen, brush, font and hints are put back at the
    // end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(opacity15(primary));
    p.drawRoundedRect(QRectF(r.left(), r.top(), r.width(), 6), 3, 3);
    p.setBrush(primary);
    p.drawRoundedRect(QRectF(r.left(), r.top(), r.width() * progress, 6), 3, 3);
    p.setFont(t.font(TextStyle::labelMedium));
    p.setPen(opacity80(t.color(SchemeRole::onSurface)));
    // 14 is the bar's 6 plus the gap of 8.
    const QRectF line(r.left(), r.top() + 14, r.width(), t.lineHeight(TextStyle::labelMedium));
    p.drawText(
        line, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(p.font()).elidedText(subscriptionInfoText(info, l10n), Qt::ElideRight, r.width()));
    p.restore();
}

QSize SubscriptionInfoView::sizeHint() const {
    if (isEmpty()) return {0, 0};
    const QFontMetrics fm(ctx_.theme().font(TextStyle::labelMedium));
    // Asks for the whole text's width, but the minimum width is 0, so a layout may squeeze the
    // view and the painting then elides the line.
    return {fm.horizontalAdvance(text()), int(subscriptionInfoHeight(ctx_.theme()))};
}

void SubscriptionInfoView::paintEvent(QPaintEvent*) {
    if (isEmpty()) return;
    QPainter p(this);
    paintSubscriptionInfo(p, QRectF(rect()), *info_, ctx_.theme(), ctx_.l10n());
}

} // namespace qv
