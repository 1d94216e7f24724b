/*
 * Joins a file's size, where 2048 bytes become "2KB", to the caller's age text.
 */
#include "models/view_editors.h"

#include "models/utils.h"

namespace qv {

QString FileInfo::getDesc(const std::function<QString(const DateTime&)>& lastUpdateDesc) const {
    return traffic(static_cast<double>(size)).show() + QStringLiteral("  ·  ") + lastUpdateDesc(lastModified);
}

} // namespace qv
