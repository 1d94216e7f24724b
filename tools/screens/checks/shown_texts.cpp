// What the visible widgets of a window show as text.

#include "checks/screen_checks.h"

#include "checks/check_parts.h"
#include "widgets/emoji_text.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTextEdit>

namespace qv {

using namespace checks;

// Collects the texts a user can read in a window, each with its element, as input for the language
// checks. Visible widgets are asked by type, and a widget of another type adds nothing by itself;
// what such elements paint comes in through the audit's reports, appended last. Blank texts are
// dropped, the others kept untrimmed.
QList<ShownText> shownTexts(const QWidget* window, const QList<DrawnText>& painted) {
    QList<ShownText> out;
    auto add = [&out](const QString& text, const QWidget* w) {
        if (!text.trimmed().isEmpty()) out.append({text, screenCheckPath(w), w});
    };
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (const QWidget* w : widgets) {
        if (!w->isVisibleTo(window)) continue;
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            // Markup is turned into plain text, so that tag names are not taken for words:
            // "<b>Save</b>" gives "Save".
            const bool rich = label->textFormat() == Qt::RichText ||
                              (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            add(rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text(), w);
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            add(withoutMnemonic(button->text()), w);
        } else if (const auto* line = qobject_cast<const QLineEdit*>(w)) {
            // The placeholder is on screen only while the field is empty.
            add(line->text().isEmpty() ? line->placeholderText() : line->text(), w);
        } else if (const auto* edit = qobject_cast<const QPlainTextEdit*>(w)) {
            // The contents of the multi-line editors are not listed, only the placeholder that an
            // empty one shows.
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
    // The reports carry a path but no widget, so it is looked up under the centre of the text's
    // box and stays null without a valid box.
    for (const DrawnText& t : painted)
        if (!t.text.trimmed().isEmpty())
            out.append({t.text, t.where, t.rect.isValid() ? elementAt(window, t.rect.center()) : nullptr});
    return out;
}

} // namespace qv
