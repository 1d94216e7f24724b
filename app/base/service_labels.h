#pragma once

// The names of proxy-group types and outbound modes in the service's wording, for every screen that shows
// them.

#include "enum/enum.h"

#include <QString>

namespace qv {

// A proxy-group type's name; a type outside the known ones is returned unchanged.
QString zentorraGroupTypeLabel(const QString& type);
QString zentorraModeLabel(Mode mode);

} // namespace qv
