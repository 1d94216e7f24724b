/*
 * Finds text in the code editor through Scintilla messages and shows the find bar that drives the
 * search. Input and toggles in the panel call the controller's setters; those end in search(),
 * which rebuilds the list of matches and their marks and emits changed, and the panel answers that
 * signal by reading the result back in refresh(). An edit of the document enters the same path,
 * but without moving the selection. Matches are byte ranges of the text as it was last searched,
 * so they have to be found again after a change before they are used.
 */
#include "views/editor/editor_find.h"

#include "views/editor/code_editor.h"
#include "widgets/buttons.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qv {

namespace {

// Scintilla's first indicator free for containers.
constexpr int kEditorFindIndicator = 8;
// Each of the three code points fits in one UTF-16 unit, so a single QChar can carry it to its
// button.
constexpr char16_t kEditorFindGlyphUp = 0xe316;   // keyboard_arrow_up
constexpr char16_t kEditorFindGlyphDown = 0xe313; // keyboard_arrow_down
constexpr char16_t kEditorFindGlyphClose = 0xe5cd;

// The outlined input box: the field and, at its end, the two toggles.
class EditorFindInputBox : public QWidget {
public:
    EditorFindInputBox(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A focused toggle counts as well as the field, since both are children of the box.
        const bool focused = isAncestorOf(QApplication::focusWidget());
        QPen pen(ctx_.theme().color(focused ? SchemeRole::primary : SchemeRole::outline), focused ? 2 : 1);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A pen is centred on the path it draws, so half its width would fall outside the widget
        // and be cut off. The inset is 1 for the focused pen of width 2 and 0.5 for the pen of
        // width 1.
        const qreal inset = pen.widthF() / 2;
        p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 4, 4);
    }

private:
    ViewContext& ctx_;
};

} // namespace

// ---- EditorFindController ------------------------------------------------------------------------------

EditorFindController::EditorFindController(CodeEditor* editor, QObject* parent)
    : QObject(parent), editor_(editor) {
    // The look of the indicator is set once here; search() later just clears and fills ranges of
    // it. The alpha of 90 (out of 255) and drawing under the text keep the marked characters
    // readable.
    editor->SendScintilla(QsciScintillaBase::SCI_INDICSETSTYLE, kEditorFindIndicator,
                          long(QsciScintillaBase::INDIC_ROUNDBOX));
    editor->SendScintilla(QsciScintillaBase::SCI_INDICSETALPHA, kEditorFindIndicator, 90L);
    editor->SendScintilla(QsciScintillaBase::SCI_INDICSETUNDER, kEditorFindIndicator, 1L);
    editor->SendScintilla(QsciScintillaBase::SCI_INDICSETFORE, kEditorFindIndicator, QColor(0xf2c94c));
    // An edit moves or ends matches (the editor reports it once it is whole); the matches are found again
    // without taking the selection from the one who is typing.
    connect(editor, &QsciScintilla::textChanged, this, [this] {
        // While find is closed there are no matches to keep up to date: close() has dropped them,
        // and open() searches again.
        if (open_) search(false);
    });
}

// open_ has to be set before search(), which reads it to decide whether to look for matches at
// all.
void EditorFindController::open() {
    if (open_) return;
    open_ = true;
    search();
}

// With open_ false, search() stops after clearing the matches and their marks, and still emits
// changed so that the panel hides. The query and both toggles are kept for the next open().
void EditorFindController::close() {
    if (!open_) return;
    open_ = false;
    search();
}

// An unchanged query returns early, because a new search would select a match again and move the
// selection. While find is closed the query is stored, and open() searches for it.
void EditorFindController::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    search();
}

void EditorFindController::setCaseSensitive(bool on) {
    if (on == caseSensitive_) return;
    caseSensitive_ = on;
    search();
}

void EditorFindController::setRegex(bool on) {
    if (on == regex_) return;
    regex_ = on;
    search();
}

// current_ is -1 exactly when the last search found nothing, so either test gives no result; index
// counts from 0 and the panel adds 1.
std::optional<EditorFindController::Result> EditorFindController::result() const {
    if (matches_.isEmpty() || current_ < 0) return std::nullopt;
    return Result{current_, int(matches_.size())};
}

void EditorFindController::next() {
    if (matches_.isEmpty()) return;
    // The remainder wraps round the end: with 3 matches, index 2 goes to (2 + 1) % 3 = 0.
    select((current_ + 1) % int(matches_.size()));
    emit changed();
}

void EditorFindController::previous() {
    if (matches_.isEmpty()) return;
    // The count is added first because the remainder of a negative number is negative in C++: from
    // index 0 of 3, (0 - 1 + 3) % 3 = 2, where -1 % 3 would give -1.
    select((current_ - 1 + int(matches_.size())) % int(matches_.size()));
    emit changed();
}

// Rebuilds everything from the current text: old matches and marks go first, then the document is
// scanned from start to end, and the current match is chosen last. If the editor is already
// destroyed, the list is left empty and no signal is sent.
void EditorFindController::search(bool selectCurrent) {
    matches_.clear();
    current_ = -1;
    CodeEditor* e = editor_;
    if (!e) return;
    const long length = e->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    // Clearing and filling both act on the current indicator, so this must come before either of
    // them.
    e->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, kEditorFindIndicator);
    e->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0UL, length);
    if (open_ && !query_.isEmpty()) {
        // Scintilla counts in bytes, so the needle is converted once and its byte size, not the
        // QString length, goes into the search. It has to outlive the loop that passes its
        // pointer.
        const QByteArray needle = query_.toUtf8();
        long flags = caseSensitive_ ? QsciScintillaBase::SCFIND_MATCHCASE : 0;
        // SCFIND_CXX11REGEX selects the engine and has an effect only together with SCFIND_REGEXP.
        if (regex_) flags |= QsciScintillaBase::SCFIND_REGEXP | QsciScintillaBase::SCFIND_CXX11REGEX;
        e->SendScintilla(QsciScintillaBase::SCI_SETSEARCHFLAGS, flags);
        long from = 0;
        while (from < length) {
            // A successful search shrinks the target to the match it found, so the range is set
            // anew on each round.
            e->SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, static_cast<unsigned long>(from), length);
            const long at = e->SendScintilla(QsciScintillaBase::SCI_SEARCHINTARGET,
                                             static_cast<uintptr_t>(needle.size()), needle.constData());
            if (at < 0) break; // no further match, or an expression the engine refuses
            const long to = e->SendScintilla(QsciScintillaBase::SCI_GETTARGETEND);
            if (to > at) {
                matches_.append({at, to});
                // Going on from the end keeps matches from overlapping: "aa" in "aaaa" gives 0 to
                // 2 and 2 to 4, not 1 to 3.
                from = to;
            } else {
                // An empty match is no result; the search goes on past it.
                const long after =
                    e->SendScintilla(QsciScintillaBase::SCI_POSITIONAFTER, static_cast<unsigned long>(at));
                // At the end of the document there is no position after, and without this stop the
                // loop would not end. The expression "$" in "ab" matches emptily at 2, and the
                // position after 2 is 2 again.
                if (after <= at) break;
                from = after;
            }
        }
        // The fill message takes a start and a length, not an end, hence the difference.
        for (const Match& m : matches_)
            e->SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(m.start),
                             m.end - m.start);
        if (!matches_.isEmpty()) {
            // The first match from where the selection starts, else the first of all.
            const long caret = e->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
            // With matches starting at 4, 10 and 20, a selection start of 10 gives index 1, and
            // one of 21 finds none and stays at 0. Using the start of the selection lets a growing
            // query, "fo" and then "foo", stay on the match it has just selected.
            int first = 0;
            for (int i = 0; i < matches_.size(); ++i)
                if (matches_[i].start >= caret) {
                    first = i;
                    break;
                }
            if (selectCurrent) {
                select(first);
            } else {
                current_ = first;
            }
        }
    }
    // Sent for an empty result too, so that the panel drops an old count and disables its step
    // buttons.
    emit changed();
}

// Does not emit changed; search(), next() and previous() do so once they have finished. SCI_SETSEL
// puts the caret at the end of the match and scrolls it into view.
void EditorFindController::select(int index) {
    current_ = index;
    if (!editor_ || index < 0 || index >= matches_.size()) return;
    const Match& m = matches_[index];
    editor_->SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(m.start), m.end);
}

// ---- FindToggle ------------------------------------------------------------------------------------------

FindToggle::FindToggle(ViewContext& ctx, QString label, QWidget* parent)
    : QAbstractButton(parent), ctx_(ctx) {
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // A click leaves the focus where it is, so typing in the input can go on after a toggle; the
    // Tab key still reaches it.
    setFocusPolicy(Qt::TabFocus);
    // Colours are read from the theme while painting, so a repaint is enough after a theme change.
    connect(&ctx_.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

QSize FindToggle::sizeHint() const {
    const int side = int(ctx_.theme().ap(28));
    return {side, side};
}

void FindToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = ctx_.theme();
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.color(SchemeRole::primary));
        p.drawRoundedRect(r, 4, 4);
    }
    p.setPen(t.color(isChecked() ? SchemeRole::onPrimary : SchemeRole::onSurfaceVariant));
    p.setFont(t.monoFont(TextStyle::labelMedium));
    p.drawText(r, Qt::AlignCenter, text());
}

// ---- FindPanel -------------------------------------------------------------------------------------------

FindPanel::FindPanel(ViewContext& ctx, EditorFindController* find, QWidget* parent)
    : QWidget(parent), ctx_(ctx), find_(find) {
    setObjectName(QStringLiteral("findPanel"));
    const Theme& t = ctx_.theme();
    box_ = new EditorFindInputBox(ctx_, this);
    input_ = new QLineEdit(box_);
    input_->setObjectName(QStringLiteral("findInput"));
    input_->setFrame(false);
    input_->setFont(t.font(TextStyle::bodyMedium));
    case_ = new FindToggle(ctx_, QStringLiteral("Aa"), box_);
    case_->setObjectName(QStringLiteral("findCase"));
    regex_ = new FindToggle(ctx_, QStringLiteral(".*"), box_);
    regex_->setObjectName(QStringLiteral("findRegex"));
    auto* inBox = new QHBoxLayout(box_);
    inBox->setContentsMargins(8, 0, 4, 0);
    inBox->setSpacing(2);
    inBox->addWidget(input_, 1);
    inBox->addWidget(case_);
    inBox->addWidget(regex_);
    box_->setMaximumWidth(360);
    box_->setFixedHeight(int(std::ceil(t.lineHeight(TextStyle::bodyMedium))) + 16);
    connect(input_, &QLineEdit::textChanged, box_, qOverload<>(&QWidget::update));

    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("findResult"));
    result_->setTextFormat(Qt::PlainText);
    previous_ = new CommonIconButton(ctx_, CommonIconButton::Kind::standard,
                                     QString(QChar(kEditorFindGlyphUp)), this);
    previous_->setObjectName(QStringLiteral("findPrevious"));
    next_ = new CommonIconButton(ctx_, CommonIconButton::Kind::standard, QString(QChar(kEditorFindGlyphDown)),
                                 this);
    next_->setObjectName(QStringLiteral("findNext"));
    close_ = new CommonIconButton(ctx_, CommonIconButton::Kind::standard,
                                  QString(QChar(kEditorFindGlyphClose)), this);
    close_->setObjectName(QStringLiteral("findClose"));
    for (CommonIconButton* b : {previous_, next_, close_})
        b->setCompact(true);

    // The panel keeps no find state of its own: this and the connections below pass input to the
    // controller, and what is shown comes back through changed.
    connect(input_, &QLineEdit::textChanged, this, [this](const QString& text) { find_->setQuery(text); });
    connect(input_, &QLineEdit::returnPressed, this, [this] {
        // The search has already selected the first match while the query was typed, so Return
        // goes from "1/3" to "2/3".
        if (find_->result()) find_->next();
        input_->setFocus();
    });
    connect(case_, &QAbstractButton::toggled, this, [this](bool on) { find_->setCaseSensitive(on); });
    connect(regex_, &QAbstractButton::toggled, this, [this](bool on) { find_->setRegex(on); });
    connect(previous_, &QAbstractButton::clicked, this, [this] { find_->previous(); });
    connect(next_, &QAbstractButton::clicked, this, [this] { find_->next(); });
    connect(close_, &QAbstractButton::clicked, this, [this] { find_->close(); });
    connect(find_, &EditorFindController::changed, this, [this] { refresh(); });
    // The palette set on the panel passes down to the input and the result label. The transparent
    // base lets the surface painted by the panel show through the field.
    const auto restyle = [this] {
        const Theme& th = ctx_.theme();
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, th.color(SchemeRole::onSurface));
        pal.setColor(QPalette::Text, th.color(SchemeRole::onSurface));
        pal.setColor(QPalette::Base, Qt::transparent);
        setPalette(pal);
        update();
    };
    restyle();
    connect(&ctx_.theme(), &Theme::changed, this, restyle);
    onRetranslate(ctx_, this, [this] { refresh(); });
    arrange();
    refresh();
}

void FindPanel::setMobile(bool mobile) {
    if (mobile == mobile_) return;
    mobile_ = mobile;
    arrange();
    // The height while open depends on the layout, so it has to be set again after the switch.
    refresh();
}

void FindPanel::openAndFocus() {
    // The changed signal makes the panel visible before open() returns, so the input can take the
    // focus. If find was open already, only the focus and the selection in the input change.
    find_->open();
    input_->setFocus();
    input_->selectAll();
}

QString FindPanel::resultText() const {
    const std::optional<EditorFindController::Result> r = find_->result();
    if (!r) return ctx_.l10n().none();
    return QStringLiteral("%1/%2").arg(r->index + 1).arg(r->count);
}

void FindPanel::refresh() {
    const bool open = find_->isOpen();
    setVisible(open);
    // A height of 0 goes with hiding, so the editor below gets the whole body while find is
    // closed.
    setFixedHeight(open ? openHeight() : 0);
    result_->setText(resultText());
    const bool any = find_->result().has_value();
    previous_->setEnabled(any);
    next_->setEnabled(any);
    if (!open && input_->hasFocus()) input_->clearFocus();
}

void FindPanel::arrange() {
    // A widget holds one layout at a time, so the old one must go before a new one is set.
    // Deleting it takes the nested layouts along but not the widgets, which belong to their
    // parents and are placed again below. On the first call there is no layout, and deleting null
    // does nothing.
    delete layout();
    auto* outer = new QVBoxLayout(this);
    // 16 at the sides, 12 above and below the bar, and a gap of 8 under it.
    outer->setContentsMargins(16, 12, 16, 12 + 8);
    outer->setSpacing(12);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    buttons->addWidget(previous_);
    buttons->addWidget(next_);
    buttons->addWidget(close_);
    if (mobile_) {
        auto* top = new QHBoxLayout;
        top->addWidget(result_);
        top->addStretch(1);
        top->addLayout(buttons);
        outer->addLayout(top);
        outer->addWidget(box_);
    } else {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(box_, 1);
        row->addWidget(result_);
        row->addStretch(1);
        row->addLayout(buttons);
        outer->addLayout(row);
    }
}

void FindPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ctx_.theme().color(SchemeRole::surface));
}

} // namespace qv
