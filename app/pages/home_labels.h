#pragma once
// Layer: gui.

// The names of pages, proxy-group types and outbound modes in the service's wording.

#include "enum/enum.h"

#include <QString>

namespace qv {

// The name of a page in the bottom bar (sidebar false) or the sidebar (sidebar true).
QString zentorraNavLabel(PageLabel label, bool sidebar);
// A proxy-group type's name; a type outside the known ones is returned unchanged.
QString zentorraGroupTypeLabel(const QString& type);
QString zentorraModeLabel(Mode mode);

// The icon font's glyph of a navigation item's icon name; a blank for an unknown name.
QChar navigationIconGlyph(const QString& iconName);

} // namespace qv
