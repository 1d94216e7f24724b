/*
 * Turns one member of a proxy group into a painted card and handles presses on it. readProxyCard
 * gathers the state into a ProxyCardData, and paintProxyCard draws that data without reading state
 * itself. The painter and proxyDelayHitRect take their geometry from the same layoutCard and
 * delayTextRect, so the area that starts a test follows the delay text as drawn, provided both get
 * the same card, theme, data and size. Informational names branch off early in reading, painting
 * and hit testing. pressProxyCard writes a choice back through ProxiesControl.
 */
#include "views/proxies/proxy_card.h"

#include "base/service_labels.h"
#include "controller/compute.h"
#include "l10n/app_localizations.h"
#include "providers/proxies/proxies_control.h"
#include "providers/state/proxies_state.h"
#include "widgets/emoji_text.h"
#include "widgets/text_audit.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace qv {

namespace {

// These say how good a delay is and are chosen without regard to the card's fill; paintProxyCard
// passes them through contrastingOn before drawing text with them.
const QColor kProxyCardGreen(0xFF4CAF50);
const QColor kProxyCardAmber(0xFFC57F0A);
const QColor kGrey(0xFF9AA0A6);

// One flag and the keywords that select it. Keywords are matched as case-sensitive substrings
// anywhere in a name, so a short one such as "SG" needs no word boundary around it.
struct FlagRow {
    QList<const char*> keywords;
    const char* flag;
};

// The order of the rows matters, because proxyFlag stops at the first match: a name holding both
// "HK" and "JP" gets the flag of the "HK" row. The table is built once, on the first call.
const QList<FlagRow>& flagRows() {
    static const QList<FlagRow> rows = {
        {{"香港", "HK", "Hong"}, "🇭🇰"},
        {{"新加坡", "狮城", "獅城", "Singapore", "SG"}, "🇸🇬"},
        {{"日本", "東京", "东京", "Japan", "JP"}, "🇯🇵"},
        {{"韩国", "韓國", "首尔", "Korea", "KR"}, "🇰🇷"},
        {{"荷兰", "荷蘭", "Netherlands", "NL"}, "🇳🇱"},
        {{"英国", "英國", "UK", "London", "GB"}, "🇬🇧"},
        {{"德国", "德國", "Germany", "DE"}, "🇩🇪"},
        {{"台湾", "台灣", "Taiwan", "TW"}, "🇨🇳"},
        {{"美国", "美國", "US", "United States"}, "🇺🇸"},
    };
    return rows;
}

// Looks for a regional indicator symbol, U+1F1E6 to U+1F1FF, the letters that flag emoji are made
// of. They lie outside the 16-bit range, so QString stores each as a surrogate pair and the two
// halves must be joined before comparing. One such symbol is enough for true.
bool holdsFlag(const QString& name) {
    for (auto it = name.cbegin(); it != name.cend(); ++it) {
        // The end test comes before the next unit is read, so a name cut off after a high
        // surrogate does not read past its end.
        if (!it->isHighSurrogate() || it + 1 == name.cend()) continue;
        const char32_t c = QChar::surrogateToUcs4(*it, *(it + 1));
        if (c >= 0x1F1E6 && c <= 0x1F1FF) return true;
    }
    return false;
}

// Text in a box of at most maxLines lines, the last one ended by an ellipsis when cut.
void drawLines(QPainter& p, const QRectF& box, const QString& text, const QFont& font, int maxLines,
               Qt::Alignment align = Qt::AlignLeft, const QColor& under = {}) {
    // QTextLayout serves only to find the line breaks; the text itself goes out through drawText,
    // in the pen the caller has already set. The height of the box is not checked, so the caller
    // must reserve maxLines lines.
    const QFontMetricsF fm(font);
    p.setFont(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    qreal y = box.top();
    int lines = 0;
    while (lines < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(box.width());
        ++lines;
        const bool last = lines == maxLines;
        // The last permitted line takes all the text that is left (a length of -1), not just what
        // fits, so that elidedText has something to cut and shows the ellipsis. Text that fits
        // comes back unchanged.
        const QString part = text.mid(line.textStart(), last ? -1 : line.textLength());
        const QString shown = last ? fm.elidedText(part.trimmed(), Qt::ElideRight, box.width()) : part;
        QRectF at(box.left(), y, box.width(), fm.height());
        p.drawText(at, int(align | Qt::AlignTop) | Qt::TextSingleLine, shown);
        auditText(p, at, shown, p.pen().color(), under);
        y += fm.height();
        if (last) break;
    }
    layout.endLayout();
}

QFont boldened(QFont f, int weight) {
    f.setWeight(QFont::Weight(weight));
    return f;
}

// The width the chip wants: its label in the same font drawChip uses, plus 6 on each side.
// drawSecondLine and paintProxyCard reserve room by this value, so the 12 here and the insets of 6
// in drawChip must change together.
qreal chipWidth(const Theme& theme, const AppLocalizations& l10n) {
    const QFontMetricsF fm(boldened(theme.font(TextStyle::labelSmall), 600));
    return fm.horizontalAdvance(l10n.ztRecommendedAuto()) + 12;
}

void drawChip(QPainter& p, const QRectF& line, const Theme& theme, const AppLocalizations& l10n,
              const QColor& under) {
    const QFont f = boldened(theme.font(TextStyle::labelSmall), 600);
    const QFontMetricsF fm(f);
    // A font height of 15 gives a pill of 15 * 1.2 + 2 = 20, unless the line is lower. The width
    // is limited to the line in the same way, so a long translation stays inside the card.
    const qreal h = std::min(line.height(), fm.height() * 1.2 + 2);
    const QRectF pill(line.left(), line.center().y() - h / 2, std::min(line.width(), chipWidth(theme, l10n)),
                      h);
    QColor fill = theme.color(SchemeRole::primary);
    fill.setAlphaF(0.14);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(pill, h / 2, h / 2);
    // The fill is translucent, so the label's contrast has to be judged against what is really
    // seen: 14 percent primary over the colour below. rgb() drops the alpha, which is passed
    // separately.
    const QColor chipUnder = blendColors(under, QColor(fill.rgb()), fill.alphaF());
    const QColor pen = contrastingOn(theme.color(SchemeRole::primary), chipUnder);
    p.setPen(pen);
    p.setFont(f);
    p.drawText(pill.adjusted(6, 0, -6, 0), Qt::AlignCenter | Qt::TextSingleLine,
               auditedElide(p, fm, l10n.ztRecommendedAuto(), pill.adjusted(6, 0, -6, 0), pen, chipUnder));
}

// The description or type line, with the recommended chip before it for a recommended member.
void drawSecondLine(QPainter& p, QRectF line, const QString& text, bool recommended, const Theme& theme,
                    const AppLocalizations& l10n, const QColor& under) {
    // The text starts 6 after the chip. The line is a copy, so moving its left edge does not
    // affect the caller.
    if (recommended) {
        drawChip(p, line, theme, l10n, under);
        line.setLeft(line.left() + chipWidth(theme, l10n) + 6);
    }
    // A chip that takes nearly the whole line can leave a zero or negative width; then the chip
    // stands alone.
    if (line.width() <= 0 || text.isEmpty()) return;
    const QFont f = theme.font(TextStyle::bodySmall);
    p.setFont(f);
    const QColor pen = contrastingOn(opacity80(theme.color(SchemeRole::onSurface)), under);
    p.setPen(pen);
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               auditedElide(p, QFontMetricsF(f), text, line, pen, under));
}

// The boxes of one card in the card's own coordinates. In the shrink and min sizes the second line
// and the delay overlap here; paintProxyCard separates them once the width of the delay text is
// known.
struct CardParts {
    QRectF name, second, delay;
};

// Stacks the lines and centres the block vertically in the card. The line heights and gaps must
// agree with proxyItemHeight: with lines of 20, 16 and 16 for name, second and delay, a shrink
// card is 84 high and its content 64, which leaves 10 above and below. The expand and min sizes
// keep the same 10.
CardParts layoutCard(const QRectF& card, const Theme& theme, ProxyCardType size) {
    const qreal m = theme.lineHeight(TextStyle::bodyMedium);
    const qreal s = theme.lineHeight(TextStyle::bodySmall);
    const qreal l = theme.lineHeight(TextStyle::labelSmall);
    const qreal nameH = size == ProxyCardType::min ? m : 2 * m;
    const qreal contentH = size == ProxyCardType::expand ? nameH + 8 + s + 6 + l : nameH + 8 + s;
    const QRectF inner = card.adjusted(12, 0, -12, 0);
    const qreal top = inner.center().y() - contentH / 2;
    CardParts parts;
    parts.name = QRectF(inner.left(), top, inner.width(), nameH);
    parts.second = QRectF(inner.left(), parts.name.bottom() + 8, inner.width(), s);
    if (size == ProxyCardType::expand)
        parts.delay = QRectF(inner.left(), parts.second.bottom() + 6, inner.width(), l);
    else
        parts.delay = QRectF(inner.left(), parts.second.center().y() - l / 2, inner.width(), l);
    return parts;
}

// The delay text's own box inside its line.
QRectF delayTextRect(const CardParts& parts, const DelayLook& look, const Theme& theme, ProxyCardType size) {
    // The running indicator has no text, so its box is a square as high as the line. In the expand
    // size the box sits at the left of its own line, otherwise at the right end of the shared one:
    // a line from 12 to 188 with text 40 wide gives a box from 147 to 188.
    const QFontMetricsF fm(theme.font(TextStyle::labelSmall));
    const qreal w = look.kind == DelayLook::Kind::running
                        ? parts.delay.height()
                        : std::min(parts.delay.width(), fm.horizontalAdvance(look.text) + 1);
    if (size == ProxyCardType::expand)
        return QRectF(parts.delay.left(), parts.delay.top(), w, parts.delay.height());
    return QRectF(parts.delay.right() - w, parts.delay.top(), w, parts.delay.height());
}

} // namespace

// A single marker anywhere in the name is enough. Such an entry is shown as a notice instead of a
// proxy: readProxyCard reads no delay or selection for it, and it has no area that starts a test.
bool isInfoProxyName(const QString& name) {
    for (const char* marker : {"━", "剩余流量", "套餐", "到期", "官网", "客服", "邀请码", "打不开"})
        if (name.contains(QString::fromUtf8(marker))) return true;
    return false;
}

QString infoProxyText(const QString& name) {
    QString out = name;
    out.remove(QString::fromUtf8("━"));
    return out.trimmed();
}

QString proxyFlag(const QString& name) {
    for (const FlagRow& row : flagRows())
        for (const char* keyword : row.keywords)
            if (name.contains(QString::fromUtf8(keyword))) return QString::fromUtf8(row.flag);
    return {};
}

// paintProxyCard compares the result with the raw name to learn whether a flag was added, so a
// name that gets none must come back unchanged.
QString displayProxyName(const QString& name) {
    if (holdsFlag(name)) return name;
    const QString flag = proxyFlag(name);
    return flag.isEmpty() ? name : flag + QLatin1Char(' ') + name;
}

// The type is lowered before the comparison, so entries in this list must be lower case.
// readProxyCard leaves the line empty for these types: "VLESS" shows nothing, while a type not
// listed here is shown.
bool isPlainProtocolType(const QString& type) {
    static const QStringList plain = {"vless",    "trojan",    "vmess",  "ss",        "ssr",
                                      "hysteria", "hysteria2", "tuic",   "wireguard", "http",
                                      "socks5",   "snell",     "anytls", "mieru"};
    return plain.contains(type.toLower());
}

// Mirrors the sums in layoutCard: lines and gaps plus 20 of vertical margin. With line heights of
// 20, 16 and 16 this gives 84 for shrink, 106 for expand and 64 for min. A line added in one
// function must be added in the other, or the content leaves its margins.
qreal proxyItemHeight(const Theme& theme, ProxyCardType size) {
    const qreal m = theme.lineHeight(TextStyle::bodyMedium);
    const qreal s = theme.lineHeight(TextStyle::bodySmall);
    const qreal l = theme.lineHeight(TextStyle::labelSmall);
    const qreal base = 2 * m + 16 + s + 8 + 4;
    switch (size) {
    case ProxyCardType::expand:
        return base + l + 6;
    case ProxyCardType::shrink:
        return base;
    case ProxyCardType::min:
        return base - m;
    }
    return base;
}

// The optional carries four states: no value is untested, 0 is a test still running, a negative
// number is a failure and a positive one is the delay in milliseconds. Zero is therefore never
// shown as a measurement. 599 is green and 600 already amber.
DelayLook delayLook(std::optional<qint64> value, const Theme& theme, const AppLocalizations& l10n) {
    DelayLook look;
    if (!value) {
        look.kind = DelayLook::Kind::untested;
        look.text = l10n.ztUntested();
        look.color = opacity60(theme.color(SchemeRole::onSurfaceVariant));
    } else if (*value == 0) {
        look.kind = DelayLook::Kind::running;
        look.color = theme.color(SchemeRole::primary);
    } else if (*value < 0) {
        look.kind = DelayLook::Kind::failed;
        look.text = l10n.ztTimeout();
        look.color = kGrey;
    } else {
        look.kind = DelayLook::Kind::measured;
        look.text = QString::number(*value) + QStringLiteral(" ms");
        look.color = *value < 600 ? kProxyCardGreen : kProxyCardAmber;
    }
    return look;
}

ProxyCardData readProxyCard(StateContainer& state, const Group& group, const Proxy& member) {
    ProxyCardData d;
    d.groupName = group.name;
    d.groupType = group.type;
    d.proxy = member;
    d.testUrl = group.testUrl;
    d.recommended = isRecommendedProxyName(member.name);
    // A notice keeps the defaults for the rest: no delay, not selected, not pinned and no text
    // lines.
    if (isInfoProxyName(member.name)) return d;
    d.delay = state.read(delayProvider(std::pair{member.name, group.testUrl}));
    d.selected = state.read(selectedProxyNameProvider(group.name)) == member.name;
    // Selected and pinned come from different providers and may point to different members: in
    // these group types the member in use need not be the one stored as the choice.
    if (group.type == GroupType::URLTest || group.type == GroupType::Fallback)
        d.pinned = state.read(proxyNameProvider(group.name)) == member.name;
    const QString desc = state.read(proxyDescProvider(member));
    d.description = isPlainProtocolType(desc) ? QString() : desc;
    d.typeLine = isPlainProtocolType(member.type) ? QString() : zentorraGroupTypeLabel(member.type);
    return d;
}

void paintProxyCard(QPainter& p, const QRectF& card, const Theme& theme, const AppLocalizations& l10n,
                    const ProxyCardData& data, ProxyCardType size, bool hovered) {
    // Pen, brush, font and render hints are changed below; each way out of this function needs its
    // matching restore.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (isInfoProxyName(data.proxy.name)) {
        p.setPen(opacity80(theme.color(SchemeRole::onSurfaceVariant)));
        const QFont f = theme.font(TextStyle::labelSmall);
        const QRectF box = card.adjusted(10, 6, -10, -6);
        const qreal lh = QFontMetricsF(f).height();
        const QString text = infoProxyText(data.proxy.name);
        // The number of lines is estimated first, so that the block can be centred vertically
        // before drawing. Text wider than the box counts as two lines, which is also the limit
        // given to drawLines.
        const int lines = QFontMetricsF(f).horizontalAdvance(text) > box.width() ? 2 : 1;
        const QRectF centred(box.left(), box.center().y() - lines * lh / 2, box.width(), lines * lh);
        drawLines(p, centred, text, f, 2, Qt::AlignHCenter);
        p.restore();
        return;
    }

    const qreal radius = 12;
    QColor fill = data.selected ? theme.color(SchemeRole::secondaryContainer)
                                : theme.color(SchemeRole::surfaceContainerLow);
    // The hover tint is mixed into an opaque colour instead of being painted over it, because fill
    // also serves below as the background for every contrast decision.
    if (hovered) fill = blendColors(fill, theme.color(SchemeRole::onSurface), 0.06);
    p.setPen(data.selected ? QPen(Qt::NoPen) : QPen(theme.color(SchemeRole::outlineVariant), 1));
    p.setBrush(fill);
    // The inset of half a pixel keeps the outline, 1 wide, inside the card's rectangle.
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);

    const CardParts parts = layoutCard(card, theme, size);
    const QString name = displayProxyName(data.proxy.name);
    // Read against the card's own fill, whatever the scheme makes of the selected look.
    p.setPen(contrastingOn(data.selected ? theme.color(SchemeRole::onSecondaryContainer)
                                         : theme.color(SchemeRole::onSurface),
                           fill));
    // Empty when the name brought its own flag or matched no keyword. Otherwise the flag is drawn
    // on its own in the emoji font and the raw name follows to its right in the text font.
    const QString flag = name == data.proxy.name ? QString() : proxyFlag(data.proxy.name);
    QRectF nameBox = parts.name;
    QString rest = name;
    if (!flag.isEmpty()) {
        QFont emoji = theme.font(TextStyle::bodyMedium);
        emoji.setFamilies({QString::fromLatin1(kEmojiFamily)});
        p.setFont(emoji);
        const qreal w =
            QFontMetricsF(emoji).horizontalAdvance(flag) + QFontMetricsF(emoji).horizontalAdvance(' ');
        p.drawText(QRectF(nameBox.left(), nameBox.top(), w, theme.lineHeight(TextStyle::bodyMedium)),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, flag);
        rest = data.proxy.name;
        // The first line starts after the flag; wrapped lines use the whole width.
        nameBox.setLeft(nameBox.left() + w);
    }
    const QFont nameFont = theme.font(TextStyle::bodyMedium);
    // Uses the contrasting pen set before the flag. The limit of one or two lines matches the name
    // height that layoutCard reserves for the size.
    drawLines(p, nameBox, rest, nameFont, size == ProxyCardType::min ? 1 : 2, Qt::AlignLeft, fill);

    const DelayLook look = delayLook(data.delay, theme, l10n);
    // The delay is measured before the second line is drawn, because in the sizes where they share
    // a line the text must end 6 before it: a delay box starting at 147 leaves the second line up
    // to 141.
    const QRectF delayBox = delayTextRect(parts, look, theme, size);
    QRectF second = parts.second;
    if (size != ProxyCardType::expand) second.setRight(delayBox.left() - 6);
    const QString secondText = size == ProxyCardType::expand ? data.description : data.typeLine;
    // The recommended chip and the text beside it may not share the line (a long translation): the chip
    // then takes the name's second line when the name needs only one, and the text keeps its whole line.
    const bool chipAbove =
        data.recommended && size != ProxyCardType::min && !secondText.isEmpty() &&
        chipWidth(theme, l10n) + 6 +
                QFontMetricsF(theme.font(TextStyle::bodySmall)).horizontalAdvance(secondText) >
            second.width() &&
        QFontMetricsF(nameFont).horizontalAdvance(rest) <= nameBox.width();
    // With a chip of 60, a gap of 6 and text of 80, 146 are needed; on a second line of 130 the
    // chip moves up if the name fits on one line. drawSecondLine is then told false, so the chip
    // is not drawn twice. When the name needs both lines the chip stays below and the text gets
    // what is left.
    if (chipAbove) {
        const qreal m = theme.lineHeight(TextStyle::bodyMedium);
        drawChip(p, QRectF(parts.name.left(), parts.name.top() + m, parts.name.width(), m), theme, l10n,
                 fill);
    }
    drawSecondLine(p, second, secondText, data.recommended && !chipAbove, theme, l10n, fill);

    if (look.kind == DelayLook::Kind::running) {
        // The ring is inset by 1, half the pen's width, so the stroke stays inside the box.
        const qreal side = delayBox.height() - 2;
        const QRectF ring(delayBox.left() + 1, delayBox.top() + 1, side, side);
        p.setPen(QPen(look.color, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, with negative spans clockwise: this starts at
        // the top and covers three quarters of the circle.
        p.drawArc(ring, 90 * 16, -270 * 16);
    } else {
        const QFont f = theme.font(TextStyle::labelSmall);
        p.setFont(f);
        // The delay's colour says how good it is; on the card it is made dark or light enough to read.
        const QColor pen = contrastingOn(look.color, fill);
        p.setPen(pen);
        p.drawText(delayBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   auditedElide(p, QFontMetricsF(f), look.text, delayBox.adjusted(0, 0, 1, 0), pen, fill,
                                look.kind == DelayLook::Kind::measured));
    }

    // Drawn last because it lies over the end of the name: on a card ending at 200 the badge spans
    // 172 to 192, while the name's box reaches 188.
    if (data.pinned) {
        const qreal d = 20;
        const QRectF badge(card.right() - 8 - d, card.top() + 8, d, d);
        p.setPen(Qt::NoPen);
        p.setBrush(theme.color(SchemeRole::secondaryContainer));
        p.drawEllipse(badge);
        p.setFont(Theme::iconFont(d - 8));
        p.setPen(theme.color(SchemeRole::onSecondaryContainer));
        p.drawText(badge, Qt::AlignCenter, QString(QChar(0xe5ca)));
    }
    p.restore();
}

std::optional<QRectF> proxyDelayHitRect(const QRectF& card, const Theme& theme, const AppLocalizations& l10n,
                                        const ProxyCardData& data, ProxyCardType size) {
    if (isInfoProxyName(data.proxy.name)) return std::nullopt;
    const DelayLook look = delayLook(data.delay, theme, l10n);
    // While a test runs there is no area to start another. Untested and failed delays do have one,
    // so a failed test can be repeated.
    if (look.kind == DelayLook::Kind::running) return std::nullopt;
    return delayTextRect(layoutCard(card, theme, size), look, theme, size);
}

void pressProxyCard(StateContainer& state, ProxiesControl& control,
                    const std::function<void(QString)>& notify, const QString& groupName, GroupType groupType,
                    const QString& proxyName) {
    const bool computed = groupType == GroupType::URLTest || groupType == GroupType::Fallback;
    if (!computed && groupType != GroupType::Selector) {
        if (notify) notify(currentAppLocalizations().notSelectedTip());
        return;
    }
    QString choose = proxyName;
    // In an automatic group, pressing the member that is already the stored choice takes the
    // choice back by passing an empty name. In a Selector group the same press simply passes the
    // name again.
    if (computed && state.read(proxyNameProvider(groupName)) == proxyName) choose = QString();
    // Both calls must get the same value, so that the stored choice and the change requested for
    // the group agree.
    control.updateCurrentSelectedMap(groupName, choose);
    control.changeProxyDebounce(groupName, choose);
}

} // namespace qv
