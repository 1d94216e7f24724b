/*
 * Draws a small card of text buttons over a host widget and keeps it in step with the editor's
 * selection. A menu request from the editor reaches show, which makes a fresh card and leaves
 * filling and placing it to rebuild; later selection and text changes run rebuild again. The two
 * share firstBuild_: the build right after show may go ahead without a selection, while a later
 * one without a selection closes the card.
 */
#include "views/editor/editor_selection_menu.h"

#include "views/editor/code_editor.h"
#include "widgets/buttons.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace qv {

namespace {

// The toolbar card: the entries side by side on the raised surface.
class EditorSelectionToolbar : public QWidget {
public:
    EditorSelectionToolbar(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
        setObjectName(QStringLiteral("selectionMenu"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(4, 2, 4, 2);
        row->setSpacing(0);
    }
    void setEntries(const QList<ContextMenuControllerImpl::Entry>& entries,
                    const std::function<void(const std::function<void()>&)>& press) {
        auto* row = static_cast<QHBoxLayout*>(layout());
        // takeAt gives up the layout item but not the button inside it, so the two are freed
        // separately.
        while (QLayoutItem* item = row->takeAt(0)) {
            if (QWidget* w = item->widget()) w->deleteLater();
            delete item;
        }
        for (const ContextMenuControllerImpl::Entry& entry : entries) {
            auto* button = new CommonButton(ctx_, CommonButton::Kind::text, entry.label, this);
            button->setObjectName(QStringLiteral("selection_") + entry.name);
            button->setCompact(true);
            const std::function<void()> action = entry.action;
            QObject::connect(button, &QAbstractButton::clicked, this, [press, action] { press(action); });
            row->addWidget(button);
        }
        adjustSize();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme& t = ctx_.theme();
        p.setPen(QPen(t.color(SchemeRole::outlineVariant), 1));
        p.setBrush(t.color(SchemeRole::surfaceContainerHigh));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    ViewContext& ctx_;
};

} // namespace

ContextMenuControllerImpl::ContextMenuControllerImpl(ViewContext& ctx, CodeEditor* editor, bool readOnly,
                                                     QWidget* host)
    : QObject(host), ctx_(ctx), editor_(editor), readOnly_(readOnly), host_(host) {
    connect(editor, &QsciScintilla::selectionChanged, this, [this] { rebuild(); });
    connect(editor, &QsciScintilla::textChanged, this, [this] { rebuild(); });
    connect(editor, &CodeEditor::selectionMenuRequested, this, [this](QPoint at) { show(at); });
    // The filter sits on the viewport because a scroll area's mouse presses arrive there and not
    // at the editor itself.
    editor->viewport()->installEventFilter(this);
}

ContextMenuControllerImpl::~ContextMenuControllerImpl() {
    hide();
}

QList<ContextMenuControllerImpl::Entry> ContextMenuControllerImpl::entries() const {
    QList<Entry> out;
    CodeEditor* e = editor_;
    if (!e) return out;
    const AppLocalizations& l10n = ctx_.l10n();
    const bool selected = e->hasSelectedText();
    const QPointer<CodeEditor> editor = e;
    if (selected) out.append({QStringLiteral("copy"), l10n.copy(), [editor] { editor->copy(); }});
    if (!readOnly_) out.append({QStringLiteral("paste"), l10n.paste(), [editor] { editor->paste(); }});
    if (selected && !readOnly_) out.append({QStringLiteral("cut"), l10n.cut(), [editor] { editor->cut(); }});
    // The selection's ends and the document length are in the same unit, so 2 to 6 of 10 offers
    // the entry (4 < 10) and 0 to 10 does not.
    if (selected) {
        const long from = e->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
        const long to = e->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
        if (to - from < e->SendScintilla(QsciScintillaBase::SCI_GETLENGTH))
            out.append({QStringLiteral("selectAll"), l10n.selectAll(), [editor] { editor->selectAll(); }});
    }
    return out;
}

void ContextMenuControllerImpl::show(QPoint anchor) {
    hide();
    if (!host_ || !editor_) return;
    anchor_ = anchor;
    menu_ = new EditorSelectionToolbar(ctx_, host_);
    rebuild();
}

void ContextMenuControllerImpl::hide() {
    // hide can run inside the click of one of the card's own buttons, so the card is deleted
    // later: deleting it at once would destroy the signal's sender while it is still emitting.
    if (menu_) {
        menu_->hide();
        menu_->deleteLater();
    }
    menu_ = nullptr;
    firstBuild_ = true;
}

void ContextMenuControllerImpl::rebuild() {
    if (!menu_ || !editor_ || !host_) return;
    // Without this exception a click in an editable text with nothing selected could not offer
    // paste.
    if (firstBuild_) {
        firstBuild_ = false;
    } else if (!editor_->hasSelectedText()) {
        hide();
        return;
    }
    const QList<Entry> now = entries();
    // A read-only editor without a selection ends here: paste needs write access, the other
    // entries a selection.
    if (now.isEmpty()) {
        hide();
        return;
    }
    auto* bar = static_cast<EditorSelectionToolbar*>(menu_.data());
    const QPointer<ContextMenuControllerImpl> self = this;
    // The card goes before the action runs: cut and paste change the text, and the signals that
    // follow then find no menu to rebuild.
    bar->setEntries(now, [self](const std::function<void()>& action) {
        if (!self) return;
        self->hide();
        if (action) action();
    });
    // Below the anchor, kept inside the page.
    QPoint at = editor_->mapTo(host_, anchor_) + QPoint(0, 8);
    const QSize size = bar->sizeHint();
    // The inner max keeps the upper bound at 0 or more, as std::clamp needs ordered bounds. In a
    // host 400 wide a card of 150 starts at 250 at most; one wider than the host starts at 0.
    at.setX(std::clamp(at.x(), 0, std::max(0, host_->width() - size.width())));
    at.setY(std::clamp(at.y(), 0, std::max(0, host_->height() - size.height())));
    bar->setGeometry(QRect(at, size));
    bar->show();
    bar->raise();
}

bool ContextMenuControllerImpl::eventFilter(QObject* watched, QEvent* e) {
    // A press in the text elsewhere removes the menu; the secondary click that opens one comes after it.
    if (e->type() == QEvent::MouseButtonPress && menu_) hide();
    // The base filter returns false, so the editor still receives the press.
    return QObject::eventFilter(watched, e);
}

} // namespace qv
