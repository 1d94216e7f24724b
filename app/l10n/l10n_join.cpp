#include "l10n/l10n_join.h"

#include "l10n/message_lookup.h"

namespace qv {

namespace {

bool writesWithoutBlanks() {
    const QString name = l10n::currentLocaleName();
    qsizetype end = name.size();
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] == u'_' || name[i] == u'-') {
            end = i;
            break;
        }
    }
    const QString language = name.left(end).toLower();
    return language == u"zh" || language == u"ja" || language == u"ko";
}

} // namespace

QString l10nJoin(const QStringList& texts) {
    const bool noBlanks = writesWithoutBlanks();
    QString out;
    for (const QString& text : texts) {
        if (text.isEmpty()) continue;
        if (!out.isEmpty() && !noBlanks && !out.back().isSpace() && !text.front().isSpace()) out += u' ';
        out += text;
    }
    return out;
}

QString l10nClause(QString sentence) {
    while (sentence.endsWith(u'.') || sentence.endsWith(u'\u3002'))
        sentence.chop(1);
    return sentence;
}

} // namespace qv
