/*
 * Builds messages, each under a fresh random UUID, and describes files by joining the size text
 * from traffic() to an age text that the caller's function supplies.
 */
#include "models/view_state.h"

#include "common/utils.h"

#include <QUuid>

namespace qv {

CommonMessage CommonMessage::make(const QString& text, std::optional<MessageAction> action) {
    CommonMessage m;
    m.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m.text = text;
    m.actionState = std::move(action);
    return m;
}

QString FileInfo::getDesc(const std::function<QString(const DateTime&)>& lastUpdateDesc) const {
    return traffic(static_cast<double>(size)).show() + QStringLiteral("  ·  ") + lastUpdateDesc(lastModified);
}

} // namespace qv
