#pragma once

// Small painted parts of the sign-in page: the application mark, a field label with its required mark, the
// divider with a word in its middle, and the button with the multi-coloured "G" of the browser sign-in.

#include <QAbstractButton>
#include <QWidget>

class QSvgRenderer;

namespace qv {

class ViewContext;

// The application's mark, a rounded square of the given side.
class ZentorraAppMark : public QWidget {
    Q_OBJECT
public:
    ZentorraAppMark(ViewContext& ctx, int side, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {side_, side_}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int side_;
    QSvgRenderer* svg_ = nullptr;
};

// A field's label; a required one ends in a red " *".
class ZentorraFieldLabel : public QWidget {
    Q_OBJECT
public:
    ZentorraFieldLabel(ViewContext& ctx, bool required, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    bool isRequired() const { return required_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    ViewContext& ctx_;
    bool required_;
    QString text_;
};

// A line across with a short text in its middle.
class ZentorraTextDivider : public QWidget {
    Q_OBJECT
public:
    explicit ZentorraTextDivider(ViewContext& ctx, QWidget* parent = nullptr);
    void setText(const QString& text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    ViewContext& ctx_;
    QString text_;
};

// An outlined button with the "G" logo before its label.
class ZentorraGoogleButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ZentorraGoogleButton(ViewContext& ctx, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {120, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;

private:
    ViewContext& ctx_;
};

// Paints the four-coloured "G" into a square.
void paintGoogleMark(QPainter& p, const QRectF& square);

} // namespace qv
