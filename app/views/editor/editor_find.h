#pragma once

// Find in the code editor: the controller that searches the document (plain or regular expression, with or
// without case) and steps through the matches, and the find bar FindPanel over the editor.

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;

namespace qv {

class CodeEditor;
class CommonIconButton;
class ViewContext;

// The matches of the query in the editor's document, while find is open. The search runs again whenever
// the query, a toggle or the document changes.
class EditorFindController : public QObject {
    Q_OBJECT
public:
    struct Match {
        long start = 0; // byte positions in the document
        long end = 0;
    };
    // The current match (from 0) of how many; none without a query or a match.
    struct Result {
        int index = 0;
        int count = 0;
    };

    explicit EditorFindController(CodeEditor* editor, QObject* parent = nullptr);

    // Whether find is open (the find state exists).
    bool isOpen() const { return open_; }
    void open();
    void close();

    const QString& query() const { return query_; }
    void setQuery(const QString& query);
    bool caseSensitive() const { return caseSensitive_; }
    void setCaseSensitive(bool on);
    bool regex() const { return regex_; }
    void setRegex(bool on);

    std::optional<Result> result() const;
    const QList<Match>& matches() const { return matches_; }
    // Selects the following or the preceding match, round the end; nothing without a result.
    void next();
    void previous();

signals:
    // Open or closed, or the result changed.
    void changed();

private:
    // The current match is the first from the selection's start; selectCurrent also selects it.
    void search(bool selectCurrent = true);
    void select(int index);

    QPointer<CodeEditor> editor_;
    bool open_ = false;
    QString query_;
    bool caseSensitive_ = false;
    bool regex_ = false;
    QList<Match> matches_;
    int current_ = -1;
};

// "Aa" or ".*": a toggle drawn filled while on.
class FindToggle : public QAbstractButton {
    Q_OBJECT
public:
    FindToggle(ViewContext& ctx, QString label, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    ViewContext& ctx_;
};

// The find bar: the input with its two toggles, the result ("none", or "3/12"), the previous and next
// buttons and close. It takes no space while find is closed; the mobile layout puts the result and the
// buttons in a row above the input.
class FindPanel : public QWidget {
    Q_OBJECT
public:
    FindPanel(ViewContext& ctx, EditorFindController* find, QWidget* parent = nullptr);

    void setMobile(bool mobile);
    bool isMobile() const { return mobile_; }
    // The height while open: 52 + 8, or 104 + 8 in the mobile layout.
    int openHeight() const { return mobile_ ? 104 + 8 : 52 + 8; }
    // Opens find and puts the focus in the input.
    void openAndFocus();

    QLineEdit* input() const { return input_; }
    QString resultText() const;
    CommonIconButton* previousButton() const { return previous_; }
    CommonIconButton* nextButton() const { return next_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void refresh();
    void arrange();

    ViewContext& ctx_;
    EditorFindController* find_;
    bool mobile_ = false;
    QWidget* box_ = nullptr;
    QLineEdit* input_ = nullptr;
    FindToggle* case_ = nullptr;
    FindToggle* regex_ = nullptr;
    QLabel* result_ = nullptr;
    CommonIconButton* previous_ = nullptr;
    CommonIconButton* next_ = nullptr;
    CommonIconButton* close_ = nullptr;
};

} // namespace qv
