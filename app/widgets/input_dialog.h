#pragma once

// Editing single values: the outlined text field (or the borderless one of editors), InputDialog that asks
// for one text, and AddDialog that asks for a value or a key with its value.

#include "models/view_editors.h"
#include "widgets/dialog.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QTextEdit;

namespace qv {

class ViewContext;

// The error text for an input, or none when it is valid.
using InputValidator = std::function<std::optional<QString>(const std::optional<QString>& text)>;

// When a field checks its text by itself (a submit always checks).
enum class AutovalidateMode { disabled, onUserInteraction, onUnfocus };

// A text field: an outlined box with a floating label, hint, suffix, a counter when the length is capped,
// and the error under it. It grows from minLines to maxLines as the text wraps; Enter submits instead of
// breaking the line (unless told otherwise). Text is plain.
class InputField : public QWidget {
    Q_OBJECT
public:
    explicit InputField(ViewContext& ctx, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    void setLabel(const QString& label);
    void setHint(const QString& hint);
    void setSuffix(const QString& suffix);
    // At most this many characters; longer input is cut.
    void setMaxLength(std::optional<int> maxLength);
    void setLines(int minLines, int maxLines);
    void setValidator(InputValidator validator);
    void setAutovalidateMode(AutovalidateMode mode);
    // No border at all, painting nothing around the text (the editors' fields).
    void setNoInputBorder(bool none);
    // Whether Enter submits (the default) or breaks the line as in any text box.
    void setSubmitOnEnter(bool submit) { submitOnEnter_ = submit; }

    // Runs the validator and shows its error; true when valid (or without a validator).
    bool validate();
    // The error shown, empty when none.
    QString errorText() const { return error_; }
    QTextEdit* editor() const { return edit_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void submitted();
    void textEdited(const QString& text);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void relayout();
    void restyle();
    int editorHeight() const;
    QRect boxRect() const;
    int belowHeight() const;
    // The width an error line may take (the counter keeps its corner).
    int errorWidth() const;
    int labelInset() const;
    void showError(const QString& error);

    ViewContext& ctx_;
    QTextEdit* edit_ = nullptr;
    QString label_, hint_, suffix_, error_;
    std::optional<int> maxLength_;
    int minLines_ = 1, maxLines_ = 1;
    InputValidator validator_;
    AutovalidateMode mode_ = AutovalidateMode::disabled;
    bool borderless_ = false;
    bool submitOnEnter_ = true;
    bool settingText_ = false;
};

struct InputDialogProps {
    QString title;
    QString value;
    std::optional<QString> suffixText;
    std::optional<QString> labelText;
    // What Reset gives; Reset is offered when it is set and differs from value.
    std::optional<QString> resetValue;
    std::optional<QString> hintText;
    InputValidator validator;
    AutovalidateMode autovalidateMode = AutovalidateMode::onUserInteraction;
    std::optional<int> maxLength;
};

// Asks for one text: Submit gives the text (once it is valid), Reset gives resetValue unchecked, Cancel or a
// dismissal none.
class InputDialog : public CommonDialog {
    Q_OBJECT
public:
    InputDialog(ViewContext& ctx, InputDialogProps props);
    InputField* field() const { return field_; }

    static QCoro::Task<std::optional<QString>> open(ViewContext& ctx, InputDialogProps props);

private:
    void handleUpdate();

    InputDialogProps props_;
    InputField* field_ = nullptr;
};

// Asks for a value, or for a key and a value. Each field's own validator runs first; an empty text is then
// refused with "<name> cannot be empty". Confirm gives the value, or the pair.
class AddDialog : public CommonDialog {
    Q_OBJECT
public:
    AddDialog(ViewContext& ctx, QString title, std::optional<editor::Field> keyField,
              editor::Field valueField);
    InputField* keyInput() const { return key_; }
    InputField* valueInput() const { return value_; }

    static QCoro::Task<std::optional<QString>> openValue(ViewContext& ctx, QString title,
                                                         editor::Field valueField);
    static QCoro::Task<std::optional<std::pair<QString, QString>>>
    openPair(ViewContext& ctx, QString title, editor::Field keyField, editor::Field valueField);

private:
    void submit();

    InputField* key_ = nullptr;
    InputField* value_ = nullptr;
};

} // namespace qv
