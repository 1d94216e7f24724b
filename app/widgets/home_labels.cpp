/*
 * Navigation entries get their text and pictures here. A page label becomes a catalogue key, which
 * differs between sidebar and bottom bar, and the current localisation turns the key into text. An
 * icon name becomes one character, which is painted as text in the icon font. The functions keep
 * no state between calls apart from the fixed glyph table.
 */
#include "widgets/home_labels.h"

#include "enum/enum_traits.h"
#include "l10n/app_localizations.h"
#include "widgets/theme.h"

#include <QHash>
#include <QPainter>

namespace qv {

// Labels without a case of their own use their enum name as the key for both places, so such a
// name must also exist in the catalogue. The proxies page has special keys for both:
// ztNavLinesDesktop in the sidebar and ztNavLines in the bottom bar.
QString zentorraNavLabelKey(PageLabel label, bool sidebar) {
    switch (label) {
    case PageLabel::dashboard:
        return sidebar ? QStringLiteral("dashboard") : QStringLiteral("ztNavHome");
    case PageLabel::shop:
        return sidebar ? QStringLiteral("shop") : QStringLiteral("ztNavShop");
    case PageLabel::detection:
        return sidebar ? QStringLiteral("detection") : QStringLiteral("ztNavDetect");
    case PageLabel::proxies:
        return sidebar ? QStringLiteral("ztNavLinesDesktop") : QStringLiteral("ztNavLines");
    case PageLabel::support:
        return sidebar ? QStringLiteral("support") : QStringLiteral("ztNavSupport");
    case PageLabel::tools:
        return sidebar ? QStringLiteral("tools") : QStringLiteral("ztNavMine");
    default:
        break;
    }
    const auto name = enumName(label);
    // Passing the length means the name need not end in a zero.
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

QString zentorraNavLabel(PageLabel label, bool sidebar) {
    return currentAppLocalizations().text(zentorraNavLabelKey(label, sidebar));
}

QChar navigationIconGlyph(const QString& iconName) {
    // Codepoints of the icon font for the icons the shell uses.
    static const QHash<QString, char16_t> glyphs{
        {QStringLiteral("home"), 0xe88a},
        {QStringLiteral("workspace_premium"), 0xe7af},
        {QStringLiteral("radar"), 0xf04e},
        {QStringLiteral("alt_route"), 0xf184},
        {QStringLiteral("support_agent"), 0xf0e2},
        {QStringLiteral("folder"), 0xe2c7},
        {QStringLiteral("view_timeline"), 0xeb85},
        {QStringLiteral("ballot"), 0xe172},
        {QStringLiteral("storage"), 0xe1db},
        {QStringLiteral("adb"), 0xe60e},
        {QStringLiteral("manage_accounts"), 0xf02e},
        {QStringLiteral("cloud_sync"), 0xeb5a},
        {QStringLiteral("card_giftcard"), 0xe8f6},
        {QStringLiteral("campaign"), 0xef49},
        {QStringLiteral("system_update"), 0xe62a},
        {QStringLiteral("logout"), 0xe9ba},
        {QStringLiteral("warning"), 0xe002},
        {QStringLiteral("content_copy"), 0xe14d},
    };
    // The table is built on the first call and then reused. Its codes fit in 16 bits, so one QChar
    // holds a glyph; a name that is not in it gives a space, which draws nothing.
    return QChar(glyphs.value(iconName, u' '));
}

// The glyph is sized by the box height and centred. The painter keeps the icon font and the pen
// colour afterwards, so a caller that goes on to draw text must set its own.
void paintNavigationIcon(QPainter& p, const QString& iconName, const QRectF& box, const QColor& color) {
    p.setFont(Theme::iconFont(box.height()));
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, QString(navigationIconGlyph(iconName)));
}

void paintNavigationDot(QPainter& p, const QPointF& centre, qreal diameter, const QColor& color) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // drawEllipse takes radii, so a diameter of 8 passes 4 and 4. Unlike the icon, the dot
    // restores the painter.
    p.drawEllipse(centre, diameter / 2, diameter / 2);
    p.restore();
}

// The first match wins if a label occurs twice; callers must check for -1 before indexing.
int navigationIndex(const QList<NavigationItem>& items, PageLabel label) {
    for (int i = 0; i < int(items.size()); ++i)
        if (items[i].label == label) return i;
    return -1;
}

} // namespace qv
