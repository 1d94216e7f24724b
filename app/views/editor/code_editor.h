#pragma once

// The code view of the editor page: a QScintilla editor with the highlighting of one language in the token
// colours of Atom One Light over the scheme's surface, line numbers and folding marks, the monospace face,
// and the two ways the page replaces its whole text (as one undo step, or as a new start without history).

#include "enum/enum.h"

#include <Qsci/qsciscintilla.h>

#include <QByteArray>
#include <QList>
#include <QScopeGuard>

namespace qv {

class ViewContext;

class CodeEditor : public QsciScintilla {
    Q_OBJECT
public:
    // languages: those that get highlighting; the first one is used, none leaves the text plain.
    CodeEditor(ViewContext& ctx, const QList<Language>& languages, QWidget* parent = nullptr);

    // The whole text replaced by text as one step that undo reverts.
    void replaceText(const QString& text);
    // The whole text replaced by text with the undo history cleared: the result cannot be undone.
    void loadText(const QString& text);
    // Whether the document holds exactly these UTF-8 bytes (without copying it out).
    bool holds(const QByteArray& utf8);

    // The highlighting in use, none for plain text.
    std::optional<Language> language() const { return language_; }

    // The changes of these report textChanged (and linesChanged) before they return.
    void setText(const QString& text) override;
    void undo() override;
    void redo() override;
    void cut() override;
    void paste() override;

signals:
    // A secondary click or the menu key, at pos in the editor's coordinates.
    void selectionMenuRequested(QPoint pos);

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    void restyle();
    void fitLineNumbers();
    void noteChange(int modificationType);
    // Runs change (an event, an override) and then reports what it changed, with nothing queued for it.
    template <typename Change> void reporting(Change&& change) {
        {
            ++reportingDepth_;
            const auto leave = qScopeGuard([this] { --reportingDepth_; });
            change();
        }
        reportChange();
    }
    void reportChange();

    ViewContext& ctx_;
    std::optional<Language> language_;
    int digits_ = 0;
    bool changed_ = false;
    bool reportQueued_ = false;
    int reportingDepth_ = 0;
    int reportedLines_ = 0;
};

} // namespace qv
