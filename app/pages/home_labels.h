#pragma once
// Layer: gui.

// The names of the pages in the service's wording and the icons of the navigation. The names of proxy-group
// types and outbound modes are in common/service_labels.h.

#include "enum/enum.h"

#include <QString>

namespace qv {

// The name of a page in the bottom bar (sidebar false) or the sidebar (sidebar true), and the catalogue key
// it is read under.
QString zentorraNavLabel(PageLabel label, bool sidebar);
QString zentorraNavLabelKey(PageLabel label, bool sidebar);

// The icon font's glyph of a navigation item's icon name; a blank for an unknown name.
QChar navigationIconGlyph(const QString& iconName);

} // namespace qv
