/*
 * Joins the clock's microseconds with eight random letters, so that identifiers made in the same
 * microsecond still differ almost surely.
 */
#include "widgets/element_id.h"

#include "base/clock.h"

#include <QRandomGenerator>

namespace qv {

QString freshElementId(const Clock& clock) {
    QString id = QString::number(clock.nowMicros());
    for (int i = 0; i < 8; ++i)
        id += QChar(u'a' + QRandomGenerator::global()->bounded(26));
    return id;
}

} // namespace qv
