#include "widgets/screen_checks.h"

#include "l10n/catalogue.h"
#include "l10n/message_lookup.h"
#include "l10n/messages_all.h"
#include "widgets/emoji_text.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include <map>

namespace qv {

namespace {

QString screenCheckPath(const QWidget* w) {
    QStringList parts;
    for (const QWidget* at = w; at; at = at->parentWidget()) {
        const QString name = at->objectName();
        if (!name.isEmpty() || at == w)
            parts.prepend(name.isEmpty() ? QString::fromLatin1(at->metaObject()->className()) : name);
        if (at->isWindow()) break;
    }
    return parts.join(QLatin1Char('/'));
}

// A button's text without its mnemonic marks.
QString withoutMnemonic(QString text) {
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// The plain texts of a catalogue, each to its key's id.
const QHash<QString, int>& plainTextsOf(const l10n::Catalogue* catalogue) {
    static std::map<const l10n::Catalogue*, QHash<QString, int>> cache;
    auto it = cache.find(catalogue);
    if (it != cache.end()) return it->second;
    QHash<QString, int> texts;
    for (int id = 0; id < l10n::kKeyCount; ++id)
        if (const l10n::Entry* e = catalogue->entry(id); e && e->kind == l10n::Entry::Kind::plain)
            texts.insert(e->text.trimmed(), id);
    return cache.emplace(catalogue, std::move(texts)).first->second;
}

// What a key reads as now: the current catalogue's text, else the English one.
QString currentPlainText(const l10n::Catalogue* current, int id) {
    if (current)
        if (const l10n::Entry* e = current->entry(id); e && e->kind == l10n::Entry::Kind::plain)
            return e->text.trimmed();
    const l10n::Entry* english = l10n::englishTexts().entry(id);
    return english ? english->text.trimmed() : QString();
}

} // namespace

QList<ShownText> shownTexts(const QWidget* window, const QList<DrawnText>& painted) {
    QList<ShownText> out;
    auto add = [&out](const QString& text, const QWidget* w) {
        if (!text.trimmed().isEmpty()) out.append({text, screenCheckPath(w)});
    };
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (const QWidget* w : widgets) {
        if (!w->isVisibleTo(window)) continue;
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            const bool rich = label->textFormat() == Qt::RichText ||
                              (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            add(rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text(), w);
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            add(withoutMnemonic(button->text()), w);
        } else if (const auto* line = qobject_cast<const QLineEdit*>(w)) {
            add(line->text().isEmpty() ? line->placeholderText() : line->text(), w);
        } else if (const auto* edit = qobject_cast<const QPlainTextEdit*>(w)) {
            if (edit->document()->isEmpty()) add(edit->placeholderText(), w);
        } else if (const auto* rich = qobject_cast<const QTextEdit*>(w)) {
            if (rich->document()->isEmpty()) add(rich->placeholderText(), w);
        } else if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
            add(combo->currentText(), w);
        } else if (const auto* tabs = qobject_cast<const QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                add(withoutMnemonic(tabs->tabText(i)), w);
        } else if (const auto* emoji = qobject_cast<const EmojiText*>(w)) {
            add(emoji->text(), w);
        }
    }
    for (const DrawnText& t : painted)
        if (!t.text.trimmed().isEmpty()) out.append({t.text, t.where});
    return out;
}

QStringList foreignTextFindings(const QList<ShownText>& texts, const QSet<QString>& allowed) {
    const l10n::Catalogue* current = l10n::currentCatalogue();
    const QString here = current ? current->localeName() : QStringLiteral("en");
    QList<const l10n::Catalogue*> others;
    for (const QString& name : l10n::deferredLibraries())
        if (const l10n::Catalogue* c = l10n::findExact(name); c && c != current) others << c;
    // A text the current language uses for any key is its own, even where another key reads alike elsewhere.
    const QHash<QString, int>* own = current ? &plainTextsOf(current) : nullptr;

    QStringList out;
    QSet<QString> reported;
    for (const ShownText& shown : texts) {
        const QString text = shown.text.trimmed();
        if (allowed.contains(text) || (own && own->contains(text))) continue;
        for (const l10n::Catalogue* other : others) {
            const auto found = plainTextsOf(other).constFind(text);
            if (found == plainTextsOf(other).constEnd()) continue;
            const QString now = currentPlainText(current, *found);
            if (now == text) break;
            const QString finding =
                QStringLiteral("text \"%1\" is the %2 text of %3, not the %4 \"%5\", in %6")
                    .arg(text, other->localeName(), l10n::keyName(*found), here, now, shown.where);
            if (!reported.contains(finding)) {
                reported.insert(finding);
                out << finding;
            }
            break;
        }
    }
    return out;
}

QStringList platformScrollBarFindings(const QWidget* window) {
    QStringList out;
    for (const QScrollBar* bar : window->findChildren<QScrollBar*>())
        if (bar->isVisibleTo(window) && bar->width() > 0 && bar->height() > 0)
            out << QStringLiteral("platform scroll bar (%1) in %2")
                       .arg(bar->orientation() == Qt::Vertical ? QStringLiteral("vertical")
                                                               : QStringLiteral("horizontal"),
                            screenCheckPath(bar));
    return out;
}

} // namespace qv
