#include "views/editor/code_editor.h"

#include "widgets/scroll_bar.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qscilexerjson.h>
#include <Qsci/qscilexeryaml.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>

#include <algorithm>
#include <cstring>

namespace qv {

namespace {

// The token colours of the published highlight theme Atom One Light.
constexpr QRgb kAtomComment = 0xa0a1a7;
constexpr QRgb kAtomKeyword = 0xa626a4;
constexpr QRgb kAtomName = 0xe45649;
constexpr QRgb kAtomLiteral = 0x0184bb;
constexpr QRgb kAtomString = 0x50a14f;
constexpr QRgb kAtomAttr = 0x986801;
constexpr QRgb kAtomMeta = 0x4078f2;
constexpr QRgb kAtomBuiltIn = 0xc18401;

struct CodeEditorTokenStyle {
    int style;
    QRgb rgb;
    bool italic = false;
};

QList<CodeEditorTokenStyle> codeEditorTokens(Language language) {
    switch (language) {
    case Language::yaml:
        return {
            {QsciLexerYAML::Comment, kAtomComment, true},   {QsciLexerYAML::Identifier, kAtomAttr},
            {QsciLexerYAML::Keyword, kAtomLiteral},         {QsciLexerYAML::Number, kAtomAttr},
            {QsciLexerYAML::Reference, kAtomMeta},          {QsciLexerYAML::DocumentDelimiter, kAtomKeyword},
            {QsciLexerYAML::TextBlockMarker, kAtomKeyword}, {QsciLexerYAML::SyntaxErrorMarker, kAtomName}};
    case Language::javaScript:
        return {{QsciLexerJavaScript::Comment, kAtomComment, true},
                {QsciLexerJavaScript::CommentLine, kAtomComment, true},
                {QsciLexerJavaScript::CommentDoc, kAtomComment, true},
                {QsciLexerJavaScript::CommentLineDoc, kAtomComment, true},
                {QsciLexerJavaScript::CommentDocKeyword, kAtomKeyword, true},
                {QsciLexerJavaScript::Number, kAtomAttr},
                {QsciLexerJavaScript::Keyword, kAtomKeyword},
                {QsciLexerJavaScript::KeywordSet2, kAtomBuiltIn},
                {QsciLexerJavaScript::GlobalClass, kAtomBuiltIn},
                {QsciLexerJavaScript::DoubleQuotedString, kAtomString},
                {QsciLexerJavaScript::SingleQuotedString, kAtomString},
                {QsciLexerJavaScript::RawString, kAtomString},
                {QsciLexerJavaScript::Regex, kAtomString},
                {QsciLexerJavaScript::EscapeSequence, kAtomLiteral},
                {QsciLexerJavaScript::UnclosedString, kAtomName}};
    case Language::json:
        return {{QsciLexerJSON::Number, kAtomAttr},
                {QsciLexerJSON::String, kAtomString},
                {QsciLexerJSON::UnclosedString, kAtomName},
                {QsciLexerJSON::Property, kAtomName},
                {QsciLexerJSON::EscapeSequence, kAtomLiteral},
                {QsciLexerJSON::CommentLine, kAtomComment, true},
                {QsciLexerJSON::CommentBlock, kAtomComment, true},
                {QsciLexerJSON::IRI, kAtomMeta},
                {QsciLexerJSON::IRICompact, kAtomMeta},
                {QsciLexerJSON::Keyword, kAtomLiteral},
                {QsciLexerJSON::KeywordLD, kAtomKeyword},
                {QsciLexerJSON::Error, kAtomName}};
    }
    return {};
}

QsciLexer* codeEditorLexer(Language language, QObject* parent) {
    switch (language) {
    case Language::yaml:
        return new QsciLexerYAML(parent);
    case Language::javaScript: {
        auto* lexer = new QsciLexerJavaScript(parent);
        lexer->setStylePreprocessor(false);
        return lexer;
    }
    case Language::json:
        return new QsciLexerJSON(parent);
    }
    return nullptr;
}

// The library's accessible view of its editor works out the caret's character offset from the start of the
// text whenever the selection may have moved (at every paint after a keystroke): over a long text that is
// most of a keystroke's time. While no assistive technology listens, the editor is a plain accessible
// widget; with one, the library's own view with its text interface is kept.
QAccessibleInterface* codeEditorAccessible(const QString&, QObject* object) {
    auto* editor = qobject_cast<CodeEditor*>(object);
    if (!editor || QAccessible::isActive()) return nullptr;
    return new QAccessibleWidget(editor, QAccessible::EditableText);
}

constexpr int kCodeEditorNumberMargin = 0;
constexpr int kCodeEditorSymbolMargin = 1;
constexpr int kCodeEditorFoldMargin = 2;

} // namespace

CodeEditor::CodeEditor(ViewContext& ctx, const QList<Language>& languages, QWidget* parent)
    : QsciScintilla(parent), ctx_(ctx) {
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&codeEditorAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setUtf8(true);
    setEolMode(EolUnix);
    setTabWidth(2);
    setIndentationsUseTabs(false);
    setAutoIndent(true);
    setFrameShape(QFrame::NoFrame);
    // Scintilla keeps the vertical range on the area's own bar; ours shows it.
    SendScintilla(SCI_SETVSCROLLBAR, 0UL);
    CommonScrollBar::attach(this, ctx.theme());
    // The scroll width follows the longest line seen, instead of a fixed 2000 pixels.
    SendScintilla(SCI_SETSCROLLWIDTH, 1);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1);
    // The measured layout of every line on screen is kept, not only the caret's: a keystroke lays out its
    // own line again, and a frame does not measure the unchanged ones.
    SendScintilla(SCI_SETLAYOUTCACHE, static_cast<unsigned long>(SC_CACHE_PAGE));
    SendScintilla(SCI_SETMARGINRIGHT, 0UL, 16L);
    if (!languages.isEmpty()) {
        language_ = languages.first();
        setLexer(codeEditorLexer(*language_, this));
    }
    setMarginLineNumbers(kCodeEditorNumberMargin, true);
    setMarginWidth(kCodeEditorSymbolMargin, 0);
    setFolding(BoxedTreeFoldStyle, kCodeEditorFoldMargin);
    setMarginWidth(kCodeEditorFoldMargin, 20);
    restyle();
    fitLineNumbers();
    connect(this, &QsciScintilla::linesChanged, this, [this] { fitLineNumbers(); });
    // The library's accessibility counts the characters from the start of the text to the place of every
    // insertion and deletion that it is told of: over a long text a keystroke near its end cost tens of
    // milliseconds. Only the notices before a change (and of folding) are asked for, and textChanged and
    // linesChanged are reported once the change is done: at the end of the event that made it, of the
    // overrides below, or on the next turn of the event loop for any other call.
    SendScintilla(SCI_SETMODEVENTMASK,
                  static_cast<unsigned long>(SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE | SC_MOD_CHANGEFOLD));
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int, int type, const char*, int, int, int, int, int, int, int) { noteChange(type); });
    reportedLines_ = lines();
    connect(&ctx_.theme(), &Theme::changed, this, [this] { restyle(); });
    connect(&ctx_.theme(), &Theme::metricsChanged, this, [this] {
        restyle();
        digits_ = 0;
        fitLineNumbers();
    });
    // Sideways Scintilla tracks the widest line only while its bar is on: it keeps the range on the area's
    // own bar, which ours hides and shows in its place.
    CommonScrollBar::attachHorizontal(this, ctx.theme());
}

void CodeEditor::replaceText(const QString& text) {
    // Through the target, not setText(), which clears the undo history.
    const QByteArray bytes = text.toUtf8();
    reporting([&] {
        beginUndoAction();
        SendScintilla(SCI_SETTARGETRANGE, 0UL, SendScintilla(SCI_GETLENGTH));
        SendScintilla(SCI_REPLACETARGET, static_cast<uintptr_t>(bytes.size()), bytes.constData());
        endUndoAction();
    });
}

void CodeEditor::loadText(const QString& text) {
    setText(text); // which also clears the undo history
    SendScintilla(SCI_EMPTYUNDOBUFFER);
}

void CodeEditor::setText(const QString& text) {
    reporting([&] { QsciScintilla::setText(text); });
}

void CodeEditor::undo() {
    reporting([&] { QsciScintilla::undo(); });
}

void CodeEditor::redo() {
    reporting([&] { QsciScintilla::redo(); });
}

void CodeEditor::cut() {
    reporting([&] { QsciScintilla::cut(); });
}

void CodeEditor::paste() {
    reporting([&] { QsciScintilla::paste(); });
}

bool CodeEditor::event(QEvent* e) {
    bool done = false;
    reporting([&] { done = QsciScintilla::event(e); });
    return done;
}

bool CodeEditor::viewportEvent(QEvent* e) {
    bool done = false;
    reporting([&] { done = QsciScintilla::viewportEvent(e); });
    return done;
}

void CodeEditor::noteChange(int modificationType) {
    if (!(modificationType & (SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE))) return;
    changed_ = true;
    // Inside an event or an override the change is reported when that ends: nothing to queue per keystroke.
    if (reportingDepth_ > 0 || reportQueued_) return;
    reportQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            reportQueued_ = false;
            reportChange();
        },
        Qt::QueuedConnection);
}

void CodeEditor::reportChange() {
    if (!changed_) return;
    changed_ = false;
    emit textChanged();
    const int now = lines();
    if (now == reportedLines_) return;
    reportedLines_ = now;
    emit linesChanged();
}

bool CodeEditor::holds(const QByteArray& utf8) {
    const long length = SendScintilla(SCI_GETLENGTH);
    if (length != long(utf8.size())) return false;
    if (length == 0) return true;
    // The document's own buffer, made contiguous: no copy of a large text on every keystroke.
    const auto* bytes = reinterpret_cast<const char*>(SendScintilla(SCI_GETCHARACTERPOINTER));
    return bytes && std::memcmp(bytes, utf8.constData(), size_t(length)) == 0;
}

void CodeEditor::contextMenuEvent(QContextMenuEvent* e) {
    QPoint at = viewport()->mapTo(this, e->pos());
    if (e->reason() == QContextMenuEvent::Keyboard) {
        const long caret = SendScintilla(SCI_GETCURRENTPOS);
        at = viewport()->mapTo(this, QPoint(int(SendScintilla(SCI_POINTXFROMPOSITION, 0UL, caret)),
                                            int(SendScintilla(SCI_POINTYFROMPOSITION, 0UL, caret))));
    }
    e->accept();
    emit selectionMenuRequested(at);
}

void CodeEditor::restyle() {
    const Theme& t = ctx_.theme();
    QFont font = t.monoFont(TextStyle::bodyLarge);
    // The body-large size at the ap scaling rather than the full text scale, in points: Scintilla takes a
    // style's size from the font's point size, which a pixel-sized font leaves unset.
    const qreal pixels = t.ap(font.pixelSize() / t.textScale());
    font.setPointSizeF(pixels * 72.0 / std::max(1, logicalDpiY()));
    const QColor paper = t.color(SchemeRole::surface);
    const QColor ink = t.color(SchemeRole::onSurface);
    if (QsciLexer* lx = lexer(); lx && language_) {
        lx->setDefaultFont(font);
        lx->setFont(font, -1);
        lx->setDefaultPaper(paper);
        lx->setPaper(paper, -1);
        lx->setDefaultColor(ink);
        lx->setColor(ink, -1);
        QFont italic = font;
        italic.setItalic(true);
        for (const CodeEditorTokenStyle& token : codeEditorTokens(*language_)) {
            lx->setColor(QColor(token.rgb), token.style);
            if (token.italic) lx->setFont(italic, token.style);
        }
    } else {
        setFont(font);
        setPaper(paper);
        setColor(ink);
    }
    setMarginsFont(font);
    setMarginsBackgroundColor(paper);
    setMarginsForegroundColor(t.color(SchemeRole::outline));
    setFoldMarginColors(paper, paper);
    setMarkerBackgroundColor(t.color(SchemeRole::outline));
    setMarkerForegroundColor(paper);
    setCaretForegroundColor(ink);
    setSelectionBackgroundColor(withAlpha(t.color(SchemeRole::primary), 70));
    setPalette(t.palette(palette()));
}

void CodeEditor::fitLineNumbers() {
    int digits = 1;
    for (int n = lines(); n >= 10; n /= 10)
        ++digits;
    if (digits == digits_) return;
    digits_ = digits;
    // One digit of room beside the widest number.
    setMarginWidth(kCodeEditorNumberMargin, QString(digits + 1, QLatin1Char('9')));
}

} // namespace qv
