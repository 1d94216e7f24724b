#pragma once

// The service pages' one-line text field: an outlined box with a leading icon, an optional trailing
// control (the password's eye), and the error of its last validation under it. The text is plain.

#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace qv {

class CommonIconButton;
class ViewContext;

class ZentorraTextField : public QWidget {
    Q_OBJECT
public:
    using Validator = std::function<std::optional<QString>(const QString& text)>;

    ZentorraTextField(ViewContext& ctx, QString iconGlyph, QWidget* parent = nullptr);

    QLineEdit* edit() const { return edit_; }
    QString text() const;
    void setText(const QString& text);
    void setHint(const QString& hint);
    void setValidator(Validator validator) { validator_ = std::move(validator); }
    // The leading glyph is a text (a currency sign) in the field's font rather than an icon.
    void setLeadingText(bool text) {
        leadingText_ = text;
        update();
    }
    // Masked characters and an eye control that shows them.
    void setPasswordMode(bool password);
    bool isMasked() const;

    // Runs the validator and shows its error; true when valid.
    bool validate();
    QString errorText() const { return error_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {120, sizeHint().height()}; }

signals:
    // Enter in the field.
    void submitted();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void restyle();
    void relayout();
    void updateHintTip();
    QRect boxRect() const;
    int boxHeight() const;

    ViewContext& ctx_;
    QString glyph_;
    bool leadingText_ = false;
    QLineEdit* edit_ = nullptr;
    CommonIconButton* eye_ = nullptr;
    QString error_;
    Validator validator_;
};

} // namespace qv
