#pragma once

#include <QString>
#include <QStringList>

namespace qv {

// Joins the pieces of one message in order, skipping empty pieces. One blank goes between two pieces unless
// the current locale's language is zh, ja or ko, or the joint already has white space on either side.
QString l10nJoin(const QStringList& texts);

// A sentence made a clause: without its final full stop ("." or "。"), for a message that goes on after it
// with a joint of its own ("; ...").
QString l10nClause(QString sentence);

} // namespace qv
