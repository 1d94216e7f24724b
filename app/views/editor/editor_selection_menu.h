#pragma once

// The selection menu of the code editor: a row of text buttons (copy, paste, cut, select all, as the
// selection and the read-only flag allow) shown at a secondary click, rebuilt as the selection changes and
// removed when the selection empties, an entry is pressed or the editor is pressed elsewhere.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace qv {

class CodeEditor;
class ViewContext;

class ContextMenuControllerImpl : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QString name; // "copy", "paste", "cut", "selectAll": the button's object name after "selection_"
        QString label;
        std::function<void()> action;
    };

    // host: the widget the menu is drawn over (the page); anchors are in the editor's coordinates.
    ContextMenuControllerImpl(ViewContext& ctx, CodeEditor* editor, bool readOnly, QWidget* host);
    ~ContextMenuControllerImpl() override;

    // Removes a menu shown before and shows a new one at anchor (nothing when it would have no entries).
    void show(QPoint anchor);
    // Removes the menu, if any.
    void hide();
    // The menu while shown.
    QWidget* menu() const { return menu_; }
    // The entries the selection allows now.
    QList<Entry> entries() const;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void rebuild();

    ViewContext& ctx_;
    QPointer<CodeEditor> editor_;
    bool readOnly_;
    QPointer<QWidget> host_;
    QPointer<QWidget> menu_;
    bool firstBuild_ = true;
    QPoint anchor_;
};

} // namespace qv
