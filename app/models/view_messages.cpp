/*
 * Builds messages under fresh random ids, so two with the same text still compare unequal.
 */
#include "models/view_messages.h"

#include <QUuid>

namespace qv {

CommonMessage CommonMessage::make(const QString& text, std::optional<MessageAction> action) {
    CommonMessage m;
    m.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m.text = text;
    m.actionState = std::move(action);
    return m;
}

} // namespace qv
