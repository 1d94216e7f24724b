/*
 * Paints a navigation column as one widget and turns mouse input into signals; the rows and links
 * are not child widgets but rectangles worked out when asked for. The setters store state and
 * request a repaint. Painting and hit testing then take their places from the same rectangle
 * methods, so a click lands on what was drawn. Those rectangles rest on the measured text width,
 * the line count of each link, the padding given up in a short window and the scroll offset. A
 * click changes no selection here: it emits a signal, and the marked row or link moves when the
 * owner calls the setters.
 */
#include "pages/home_sidebar.h"

#include "l10n/catalogue.h"
#include "l10n/message_lookup.h"
#include "l10n/messages_all.h"
#include "views/hints/zentorra_tour.h"
#include "widgets/home_labels.h"
#include "widgets/text_audit.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

QFont weighted(QFont f, int weight) {
    f.setWeight(QFont::Weight(weight));
    return f;
}

// A text to be read in every catalogue.
struct EveryCatalogueText {
    QString key;
    l10n::Args args;
};

// The texts of keys in every catalogue (English where one lacks a key), one pass over the catalogues:
// [i] holds the texts of keys[i].
QList<QStringList> textsInEveryCatalogue(const QList<EveryCatalogueText>& keys) {
    // One list per key, made up front, so that indexes match keys even when a key is unknown: its
    // list then stays empty and adds nothing to a measured width.
    QList<QStringList> out(keys.size());
    const l10n::Catalogue& english = l10n::englishTexts();
    l10n::forEachCatalogue([&](const QString& name, const l10n::Catalogue* c) {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const int id = l10n::keyId(keys[i].key);
            if (id < 0) continue;
            const l10n::Entry* e = c ? c->entry(id) : nullptr;
            // A catalogue may be null or lack the entry. The English entry stands in, but is still
            // evaluated under the name of the catalogue being visited.
            if (!e) e = english.entry(id);
            if (e) out[i] << l10n::evaluate(*e, keys[i].args, name);
        }
    });
    return out;
}

// The advance of texts in a font with what the font lacks (the ideographs and kana of the Chinese and
// Japanese catalogues) counted one em each, as their fall-back face draws them: measuring them there would
// load the large CJK faces at every start, whatever the language shown.
class SideTextMeasure {
public:
    explicit SideTextMeasure(const QFont& font) : metrics_(font), primary_(QRawFont::fromFont(font)) {}
    qreal advance(const QString& text) const {
        // Without a usable raw font there is no way to ask what it supports, so the whole text is
        // measured the ordinary way.
        if (!primary_.isValid()) return metrics_.horizontalAdvance(text);
        QString own;
        qreal lacking = 0;
        // Goes by code points rather than UTF-16 units, so that a character stored as a surrogate
        // pair counts as one em and not two.
        for (const char32_t c : text.toUcs4()) {
            if (primary_.supportsCharacter(c))
                own += QString::fromUcs4(&c, 1);
            else
                lacking += primary_.pixelSize();
        }
        // The supported characters are measured together as one string, then the em widths are
        // added. At a pixel size of 14, four lacking characters add 56.
        return metrics_.horizontalAdvance(own) + lacking;
    }

private:
    QFontMetricsF metrics_;
    QRawFont primary_;
};

// Row paddings and the gap between icon and text, as the rows are painted.
constexpr int kSideRowInset = 8, kSideIcon = 22, kSideIconGap = 14;

// In the order they stand from top to bottom. The hover index and the index a click finds are
// positions in this array; the log-out link is left out because it does not scroll, and takes the
// index just past the end.
constexpr HomeLink kLinks[] = {HomeLink::updateSubscription, HomeLink::referralRewards,
                               HomeLink::announcements, HomeLink::checkUpdate};

QString linkIcon(HomeLink link) {
    switch (link) {
    case HomeLink::updateSubscription:
        return QStringLiteral("cloud_sync");
    case HomeLink::referralRewards:
        return QStringLiteral("card_giftcard");
    case HomeLink::announcements:
        return QStringLiteral("campaign");
    case HomeLink::checkUpdate:
        return QStringLiteral("system_update");
    case HomeLink::logOut:
        return QStringLiteral("logout");
    }
    // Reached only by a value outside the enumeration. With no default case, the compiler can warn
    // when a new link is not handled.
    return {};
}

} // namespace

HomeSidebar::HomeSidebar(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    // Without tracking, Qt sends move events only while a button is held, and rows would not light
    // up under the pointer.
    setMouseTracking(true);
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] {
        linkLines_.fill(0);
        // The size hint follows the text scale, so the layout has to ask for it again. The width
        // itself is measured anew at the next request, when the scale is seen to differ.
        updateGeometry();
        update();
    });
    // A new language can change how many lines a link takes but not the width, which is measured
    // over all catalogues; so there is no geometry update here.
    onRetranslate(ctx, this, [this] {
        linkLines_.fill(0);
        update();
    });
}

void HomeSidebar::setItems(const QList<NavigationItem>& items, int currentIndex) {
    if (items == items_ && currentIndex == current_) return;
    items_ = items;
    current_ = currentIndex;
    // The guided tour points at the rows of its pages.
    for (PageLabel label : zentorraTourNavLabels())
        zentorraTourDesktopNavKey(label)->attach(this, [this, label] {
            // Looked up at each call rather than captured, so the rectangle follows later changes
            // of items, scroll offset and size. A label that has no row gives an empty rectangle.
            const int i = navigationIndex(items_, label);
            return i < 0 ? QRect() : rowRect(i);
        });
    update();
}

void HomeSidebar::setOverlay(ContentOverlay overlay) {
    if (overlay == overlay_) return;
    // Only colours and font weight depend on the overlay; no height or line count does, so nothing
    // is measured again.
    overlay_ = overlay;
    update();
}

void HomeSidebar::setUpdateTag(const std::optional<QString>& tag) {
    // An empty tag counts as none, so that the link never announces a version without a name.
    const std::optional<QString> next = tag && !tag->isEmpty() ? tag : std::nullopt;
    if (next == updateTag_) return;
    updateTag_ = next;
    linkLines_[size_t(HomeLink::checkUpdate)] = 0; // its label changed
    update();
}

void HomeSidebar::setUnread(bool unread) {
    if (unread == unread_) return;
    unread_ = unread;
    update();
}

QSize HomeSidebar::sizeHint() const {
    // Only the width is measured. The 600 is a fixed preferred height, as the contents adapt to
    // the height given by squeezing and scrolling.
    return {sideWidth(), 600};
}

QString HomeSidebar::versionText() const {
    QString version = QCoreApplication::applicationVersion();
    // "v1.4.0" becomes "1.4.0". Both the width measurement and the painted version line take the
    // text from here, so they agree.
    if (version.startsWith(QLatin1Char('v'))) version.remove(0, 1);
    return version;
}

int HomeSidebar::sideWidth() const {
    const Theme& t = ctx_.theme();
    // A width of 0 means not measured yet. The cache holds for one text scale only, which keeps
    // the pass over all catalogues out of ordinary paints and mouse moves.
    if (width_ > 0 && widthScale_ == t.textScale()) return width_;
    widthScale_ = t.textScale();
    // The line counts were taken with the old width and font, so they go with them.
    linkLines_.fill(0);
    const SideTextMeasure bold(weighted(t.font(TextStyle::labelLarge), 700));
    const SideTextMeasure small(t.font(TextStyle::labelSmall));
    QList<EveryCatalogueText> keys;
    for (PageLabel label : {PageLabel::dashboard, PageLabel::shop, PageLabel::detection, PageLabel::proxies,
                            PageLabel::support, PageLabel::tools})
        keys.append({zentorraNavLabelKey(label, true), {}});
    for (const char* key :
         {"ztUpdateSubscription", "ztReferralRewards", "ztAnnouncements", "ztCheckForUpdate", "ztLogOut"})
        keys.append({QString::fromLatin1(key), {}});
    // The version line starts under the link's text. (A newer version's name, when one is known, takes a
    // second line where it is wider.)
    keys.append({QStringLiteral("ztCurrentVersionWith"), {versionText()}});
    const QList<QStringList> texts = textsInEveryCatalogue(keys);
    qreal text = 0;
    // The last key is the version line and is measured in the small font; all others use the bold
    // one. A key appended after the version line would swap the two fonts.
    for (qsizetype i = 0; i < texts.size(); ++i)
        for (const QString& s : texts[i])
            text = std::max(text, (i + 1 == texts.size() ? small : bold).advance(s));
    // The terms are the row's insets, left padding, icon, gap, text and right padding, with one
    // pixel to spare: 81 plus the text. A text of 120 needs 201; one of 110 needs 191 and is
    // raised to 196; one of 200 needs 281 and is cut to 260.
    const int needed = 2 * kSideRowInset + 14 + kSideIcon + kSideIconGap + int(std::ceil(text)) + 14 + 1;
    width_ = std::clamp(needed, kMinWidth, kMaxWidth);
    return width_;
}

// The rows' and links' padding above and below their text, less by a pixel a step where the middle part
// would not hold them all (a short window, long labels), so that it scrolls only when even the least is too
// much.
int HomeSidebar::rowPad(int squeeze) {
    return 11 - squeeze;
}

int HomeSidebar::linkPad(int squeeze) {
    return 10 - squeeze;
}

int HomeSidebar::squeeze() const {
    int s = 0;
    // Tries each step from none upwards and stops at the first that fits. With six rows, a step
    // frees 2 px in each row and each of the four links, and 2 px more from the log-out link
    // below: 22 in all. An overflow of 50 is thus gone at step 3; one above 110 ends at step 5 and
    // the rest scrolls. The overloads called here take the step as an argument, because those
    // without one call this method and would recurse without end.
    while (s < kMostSqueeze && middleContent(s) > middleArea(s).height())
        ++s;
    return s;
}

int HomeSidebar::middleContent(int squeeze) const {
    // After the rows come 8 px, the 1 px divider and 8 px more, then the links, with 12 px left
    // free at the end. The link rectangles and the painted divider use the same offsets and must
    // change with them.
    int content = int(items_.size()) * rowHeight(squeeze) + 8 + 1 + 8 + 12;
    for (HomeLink l : kLinks)
        content += linkHeight(l, squeeze);
    return content;
}

int HomeSidebar::rowHeight() const {
    return rowHeight(squeeze());
}

int HomeSidebar::rowHeight(int squeeze) const {
    const qreal text = ctx_.theme().lineHeight(TextStyle::labelLarge);
    // The icon's 22 px is the least content height. With a text line of 20, a row takes 22 + 22 +
    // 2 = 46 px unsqueezed and 36 at the last step; the final 2 are the gap between neighbouring
    // rows.
    return int(std::ceil(std::max<qreal>(22, text))) + 2 * rowPad(squeeze) + 2;
}

// The width of a link's label: the row less its insets, the icon and the gap.
static int sideLinkTextWidth(int sideWidth) {
    // Must match the margins and offsets the links are painted with, or the line count would not
    // suit the drawn label. At the widest, 260, this leaves 184 px; navigation rows have 4 px less
    // because of their larger left padding.
    return sideWidth - 2 * kSideRowInset - 10 - 14 - kSideIcon - kSideIconGap;
}

int HomeSidebar::linkLines(HomeLink link) const {
    const int width = sideWidth(); // first: a new text scale drops the counts
    int& lines = linkLines_[size_t(link)];
    // Zero marks a count not yet taken. Whatever changes the label, font or width has to reset the
    // entry to zero, or the old count stays.
    if (lines == 0) {
        // The weight is part of the measurement: the link is painted bold while a newer version is
        // known, and bold text is wider.
        const bool highlighted = link == HomeLink::checkUpdate && updateTag_;
        const QFontMetricsF fm(weighted(ctx_.theme().font(TextStyle::labelLarge), highlighted ? 700 : 500));
        lines = fm.horizontalAdvance(linkText(link)) > sideLinkTextWidth(width) ? 2 : 1;
    }
    return lines;
}

int HomeSidebar::linkHeight(HomeLink link) const {
    return linkHeight(link, squeeze());
}

int HomeSidebar::linkHeight(HomeLink link, int squeeze) const {
    const Theme& t = ctx_.theme();
    qreal text = t.lineHeight(TextStyle::labelLarge) * linkLines(link);
    // Room for the version line that is painted under this link's label.
    if (link == HomeLink::checkUpdate) text += t.lineHeight(TextStyle::labelSmall) + 2;
    return int(std::ceil(std::max<qreal>(22, text))) + 2 * linkPad(squeeze) + 2;
}

int HomeSidebar::headerHeight() const {
    const Theme& t = ctx_.theme();
    // Repeats the steps by which the header is painted: margin, icon box, gap, first word, gap,
    // second word, and 12 px below. A change to one needs the same change to the other.
    return 10 + 50 + 8 + int(std::ceil(t.lineHeight(TextStyle::titleSmall))) + 4 +
           int(std::ceil(t.lineHeight(TextStyle::labelSmall))) + 12;
}

QRect HomeSidebar::middleArea() const {
    return middleArea(squeeze());
}

QRect HomeSidebar::middleArea(int squeeze) const {
    // Measured up from the window's bottom: 10 px margin, the log-out link, a 4 px gap and the 1
    // px divider. The link is taken at the same step, so a squeeze also makes this area a little
    // taller.
    const int bottom = height() - 10 - linkHeight(HomeLink::logOut, squeeze) - 4 - 1;
    // In a window too short for header and log-out link the height is held at zero rather than
    // going negative.
    return QRect(0, headerHeight(), width(), std::max(0, bottom - headerHeight()));
}

int HomeSidebar::maxScroll() const {
    const int s = squeeze();
    // Zero when everything fits, which makes the clamp in scrollBy hold the offset at the top.
    return std::max(0, middleContent(s) - middleArea(s).height());
}

void HomeSidebar::scrollBy(int dy) {
    const int next = std::clamp(scroll_ + dy, 0, maxScroll());
    if (next == scroll_) return;
    scroll_ = next;
    update();
}

void HomeSidebar::wheelEvent(QWheelEvent* e) {
    // A usual wheel notch is 120 units, so it moves the content by 60 px. The sign is turned
    // because a positive delta means scrolling up, towards a smaller offset.
    scrollBy(-e->angleDelta().y() / 2);
    // Accepted even at either end of the scroll range, so that the wheel does not go on to the
    // parent widget.
    e->accept();
}

void HomeSidebar::resizeEvent(QResizeEvent*) {
    // A taller window lowers the greatest offset; without this the content would stay scrolled
    // past its end.
    scroll_ = std::min(scroll_, maxScroll());
}

int HomeSidebar::middleIndexAt(const QPoint& at, bool rows) const {
    // Rows scrolled out of sight keep rectangles that lie under the header or the log-out link.
    // This test keeps those hidden parts from being hovered or clicked.
    if (!middleArea().contains(at)) return -1;
    if (rows) {
        for (int i = 0; i < int(items_.size()); ++i)
            if (rowRect(i).contains(at)) return i;
        return -1;
    }
    for (int i = 0; i < int(std::size(kLinks)); ++i)
        if (linkRect(kLinks[i]).contains(at)) return i;
    return -1;
}

QRect HomeSidebar::rowRect(int i) const {
    const int y = headerHeight() - scroll_ + i * rowHeight();
    // One pixel is left off at top and bottom, so neighbouring rows stand 2 px apart, and a point
    // in that gap belongs to no row.
    return QRect(kSideRowInset, y + 1, width() - 2 * kSideRowInset, rowHeight() - 2);
}

QRect HomeSidebar::linkRect(HomeLink link) const {
    // Fixed to the bottom of the window and independent of the scroll offset, unlike the links
    // below.
    if (link == HomeLink::logOut) {
        const int h = linkHeight(link);
        return QRect(kSideRowInset, height() - 10 - h + 1, width() - 2 * kSideRowInset, h - 2);
    }
    int y = headerHeight() - scroll_ + int(items_.size()) * rowHeight() + 8 + 1 + 8;
    // The links differ in height, since one carries a second line of text and any may wrap, so the
    // position is found by adding up those before it.
    for (HomeLink l : kLinks) {
        const int h = linkHeight(l);
        if (l == link) return QRect(kSideRowInset, y + 1, width() - 2 * kSideRowInset, h - 2);
        y += h;
    }
    return {};
}

QString HomeSidebar::linkText(HomeLink link) const {
    const AppLocalizations& l = ctx_.l10n();
    switch (link) {
    case HomeLink::updateSubscription:
        return l.ztUpdateSubscription();
    case HomeLink::referralRewards:
        return l.ztReferralRewards();
    case HomeLink::announcements:
        return l.ztAnnouncements();
    case HomeLink::checkUpdate:
        return updateTag_ ? l.ztNewVersionAvailable(*updateTag_) : l.ztCheckForUpdate();
    case HomeLink::logOut:
        return l.ztLogOut();
    }
    return {};
}

void HomeSidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = ctx_.theme();
    p.fillRect(rect(), t.color(SchemeRole::surfaceContainer));

    // Header: the application icon over the two words.
    const QRectF iconBox((width() - 50) / 2.0, 10, 50, 50);
    QPainterPath box;
    box.addRoundedRect(iconBox, 14, 14);
    p.fillPath(box, t.color(SchemeRole::surfaceContainerHighest));
    const QRectF mark = iconBox.adjusted(8, 7, -8, -9); // 34 x 34, lifted 1 px
    QPainterPath markPath;
    markPath.addRoundedRect(mark, 9, 9);
    QLinearGradient g(mark.topLeft(), mark.bottomRight());
    g.setColorAt(0, t.color(SchemeRole::primary));
    g.setColorAt(1, t.color(SchemeRole::tertiary));
    p.fillPath(markPath, g);
    paintNavigationIcon(p, QStringLiteral("alt_route"), mark.adjusted(6, 6, -6, -6),
                        t.color(SchemeRole::onPrimary));
    qreal y = iconBox.bottom() + 8;
    QFont title = weighted(t.font(TextStyle::titleSmall), 800);
    p.setFont(title);
    p.setPen(t.color(SchemeRole::onSurface));
    const qreal titleH = t.lineHeight(TextStyle::titleSmall);
    p.drawText(QRectF(0, y, width(), titleH), Qt::AlignCenter, QStringLiteral("Zentorra"));
    y += titleH + 4;
    QFont small = t.font(TextStyle::labelSmall);
    // Set on a local copy of the font, so the spacing does not reach the other small texts.
    small.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    p.setFont(small);
    p.setPen(t.color(SchemeRole::primary));
    p.drawText(QRectF(0, y, width(), t.lineHeight(TextStyle::labelSmall)), Qt::AlignCenter,
               QStringLiteral("Ondril"));

    const QColor variant = t.color(SchemeRole::onSurfaceVariant);
    // The paddings must come from the same step as the row rectangles, which work it out for
    // themselves from the same state; otherwise icons and labels would sit off centre in their
    // rows.
    const int squeezed = squeeze();
    const int rowPadding = rowPad(squeezed), linkPadding = linkPad(squeezed);
    // Paints background, icon and label, and returns the icon's rectangle so that the caller can
    // set a dot on its corner.
    const auto paintRow = [&](const QRect& r, const QString& icon, const QString& text, QColor fg, QColor bg,
                              int weight, QMargins pad, int lines) {
        if (bg.alpha() > 0) {
            QPainterPath path;
            path.addRoundedRect(r, 12, 12);
            p.fillPath(path, bg);
        }
        const QRect inner = r.marginsRemoved(pad);
        const QRectF iconRect(inner.left(), r.top() + pad.top(), kSideIcon, kSideIcon);
        paintNavigationIcon(p, icon, iconRect, fg);
        // A single line is centred against the 22 px icon beside it, while a wrapped label gets
        // the full height of its lines.
        const int textH = lines > 1 ? int(std::ceil(lines * t.lineHeight(TextStyle::labelLarge))) : kSideIcon;
        const QRect textRect(inner.left() + kSideIcon + kSideIconGap, r.top() + pad.top(),
                             inner.width() - kSideIcon - kSideIconGap, textH);
        // Every label is set in its row's own size: the sidebar is as wide as the longest needs, and a link
        // wider still wraps.
        p.setFont(weighted(t.font(TextStyle::labelLarge), weight));
        p.setPen(fg);
        // The colour that really lies behind the text, for the audit: an opaque background as it
        // is, a translucent one blended over the sidebar's surface by its alpha.
        const QColor under = bg.alpha() == 255 ? bg
                                               : blendColors(t.color(SchemeRole::surfaceContainer),
                                                             QColor(bg.rgb()), bg.alphaF());
        if (lines > 1) {
            p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text);
            // Whether the wrapped text fits its lines is worked out only for the audit.
            if (TextAudit::enabled()) {
                QTextLayout wrap(text, p.font());
                QTextOption wrapping;
                wrapping.setWrapMode(QTextOption::WordWrap);
                wrap.setTextOption(wrapping);
                wrap.beginLayout();
                int count = 0;
                // Each line needs its width before the next is created, since the width decides
                // how much text it takes. An invalid line means that no text is left.
                for (QTextLine l = wrap.createLine(); l.isValid(); l = wrap.createLine(), ++count)
                    l.setLineWidth(textRect.width());
                wrap.endLayout();
                // A label that needs three lines where two were given is reported with an
                // ellipsis, so the drawn text differs from the full one.
                const bool whole = count <= lines;
                TextAudit::report(
                    p, textRect,
                    DrawnText{text, whole ? text : text + QStringLiteral("…"), fg, under, false});
            }
        } else {
            p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                       auditedElide(p, QFontMetricsF(p.font()), text, textRect, fg, under));
        }
        return iconRect;
    };

    // The middle part scrolls (without a bar) between the header and the bottom part.
    p.save();
    // Keeps scrolled rows from painting over the header and the log-out link. The clip has to be
    // lifted again before that link is painted, as it lies outside this area.
    p.setClipRect(middleArea());
    for (int i = 0; i < int(items_.size()); ++i) {
        const NavigationItem& item = items_[i];
        // An open panel covers the content area: the page under it is not what is shown, so its row is
        // not marked beside the panel's link (two selections at once).
        const bool selected = i == current_ && overlay_ == ContentOverlay::none;
        const bool support = item.label == PageLabel::support;
        QColor fg = variant, bg = Qt::transparent;
        int weight = 500;
        // The order decides the look: a selected support row looks like any other selected row,
        // and an unselected one keeps its accent colours even under the pointer.
        if (selected) {
            fg = t.color(SchemeRole::onSecondaryContainer);
            bg = t.color(SchemeRole::secondaryContainer);
            weight = 700;
        } else if (support) {
            fg = t.color(SchemeRole::primary);
            bg = opacity10(t.color(SchemeRole::primary));
            weight = 700;
        } else if (i == hoverRow_) {
            bg = withAlpha(t.color(SchemeRole::onSurface), 20);
        }
        const QRectF icon = paintRow(rowRect(i), item.icon, zentorraNavLabel(item.label, true), fg, bg,
                                     weight, QMargins(14, rowPadding, 14, rowPadding), 1);
        if (support)
            paintNavigationDot(p, QPointF(icon.right() - 2, icon.top() + 3), 7,
                               QColor::fromRgb(kNavigationSupportDot));
    }

    const auto divider = [&](int y) {
        p.fillRect(QRect(12, y, width() - 24, 1), t.color(SchemeRole::outlineVariant));
    };
    // Lies 8 px below the last row and scrolls with it; the first link starts 8 px below the line.
    divider(headerHeight() - scroll_ + int(items_.size()) * rowHeight() + 8);
    for (int i = 0; i < int(std::size(kLinks)); ++i) {
        const HomeLink link = kLinks[i];
        const QRect r = linkRect(link);
        // The referral and announcement links stand for the panels they open.
        const bool selected = (link == HomeLink::referralRewards && overlay_ == ContentOverlay::invite) ||
                              (link == HomeLink::announcements && overlay_ == ContentOverlay::notice);
        // The update link stands out while a newer version is known.
        const bool highlighted = link == HomeLink::checkUpdate && updateTag_;
        QColor fg = variant;
        QColor bg = i == hoverLink_ ? withAlpha(t.color(SchemeRole::onSurface), 20) : QColor(Qt::transparent);
        if (selected) {
            fg = t.color(SchemeRole::onSecondaryContainer);
            bg = t.color(SchemeRole::secondaryContainer);
        } else if (highlighted) {
            fg = t.color(SchemeRole::primary);
            bg = withAlpha(t.color(SchemeRole::primary), i == hoverLink_ ? 46 : 31); // 12 %, more on hover
        }
        const int lines = linkLines(link);
        const QRectF icon =
            paintRow(r, linkIcon(link), linkText(link), fg, bg, selected || highlighted ? 700 : 500,
                     QMargins(10, linkPadding, 14, linkPadding), lines);
        if (link == HomeLink::announcements && unread_)
            paintNavigationDot(p, QPointF(icon.right() - 2, icon.top() + 3), 8,
                               QColor::fromRgba(kNavigationUnreadDot));
        if (link == HomeLink::checkUpdate) {
            // The same height that the label was given when painted, so the version line starts
            // right beneath it: with one line and full padding, 10 + 22 = 32 px below the top of
            // the link.
            const qreal textH =
                lines > 1 ? std::ceil(lines * t.lineHeight(TextStyle::labelLarge)) : kSideIcon;
            p.setFont(t.font(TextStyle::labelSmall));
            const QColor under = t.color(SchemeRole::surfaceContainer);
            const QColor pen = contrastingOn(withAlpha(variant, int(variant.alpha() * 0.7)), under);
            p.setPen(pen);
            const QRectF line(r.left() + 10 + kSideIcon + kSideIconGap, r.top() + linkPadding + textH,
                              r.right() - 14 - (r.left() + 10 + kSideIcon + kSideIconGap),
                              t.lineHeight(TextStyle::labelSmall) + 2);
            p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                       auditedElide(p, QFontMetricsF(p.font()),
                                    ctx_.l10n().ztCurrentVersionWith(versionText()), line, pen, under, true));
        }
    }
    p.restore();
    const QRect out = linkRect(HomeLink::logOut);
    // This is the first pixel row below the scrolling area. At a height of 600 with a log-out link
    // of 44, the link's rectangle starts at 547 and the line lies at 541, where the area ends.
    divider(out.top() - 1 - 4 - 1);
    paintRow(out, linkIcon(HomeLink::logOut), linkText(HomeLink::logOut), t.color(SchemeRole::error),
             hoverLink_ == int(std::size(kLinks)) ? withAlpha(t.color(SchemeRole::error), 20)
                                                  : QColor(Qt::transparent),
             500, QMargins(10, linkPadding, 14, linkPadding), linkLines(HomeLink::logOut));
}

void HomeSidebar::mouseMoveEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    const int row = middleIndexAt(at, true);
    int link = middleIndexAt(at, false);
    // The log-out link lies outside the scrolling area, so the lookup above cannot find it and it
    // is tested on its own.
    if (linkRect(HomeLink::logOut).contains(e->position().toPoint())) link = int(std::size(kLinks));
    // Moves within the same row or link cause no repaint.
    if (row != hoverRow_ || link != hoverLink_) {
        hoverRow_ = row;
        hoverLink_ = link;
        setCursor(row >= 0 || link >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void HomeSidebar::leaveEvent(QEvent*) {
    // No move event follows once the pointer has left, so the highlight has to be cleared here.
    hoverRow_ = hoverLink_ = -1;
    update();
}

void HomeSidebar::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint at = e->position().toPoint();
    // The place of release decides, tested against the rectangles as they are now, scroll offset
    // included. A release in a gap or on the header emits nothing.
    if (const int row = middleIndexAt(at, true); row >= 0) {
        emit itemChosen(items_[row].label);
        return;
    }
    if (const int link = middleIndexAt(at, false); link >= 0) {
        emit linkChosen(kLinks[link]);
        return;
    }
    if (linkRect(HomeLink::logOut).contains(at)) emit linkChosen(HomeLink::logOut);
}

} // namespace qv
