#pragma once

// The names of the pages in the service's wording and the icons of the navigation. The names of proxy-group
// types and outbound modes are in base/service_labels.h.

#include "enum/enum.h"
#include "models/view_home.h"

#include <QColor>
#include <QString>

class QPainter;
class QPointF;
class QRectF;

namespace qv {

// The name of a page in the bottom bar (sidebar false) or the sidebar (sidebar true), and the catalogue key
// it is read under.
QString zentorraNavLabel(PageLabel label, bool sidebar);
QString zentorraNavLabelKey(PageLabel label, bool sidebar);

// The icon font's glyph of a navigation item's icon name; a blank for an unknown name.
QChar navigationIconGlyph(const QString& iconName);

// What the sidebar and the bottom bar paint alike: an item's icon in the icon font, and the dots of the
// support item (always) and of unread notices.
inline constexpr QRgb kNavigationSupportDot = 0xFF22C55E;
inline constexpr QRgb kNavigationUnreadDot = 0xFFEF4444; // as the tools hub's announcements row
void paintNavigationIcon(QPainter& p, const QString& iconName, const QRectF& box, const QColor& color);
void paintNavigationDot(QPainter& p, const QPointF& centre, qreal diameter, const QColor& color);

// The index of a label's item, or -1.
int navigationIndex(const QList<NavigationItem>& items, PageLabel label);

} // namespace qv
