#pragma once

// The one non-persistent message bar of a service page: a row that the page puts at its bottom, under its
// content, so that while it shows it takes its own room and covers no control. A new message replaces the one
// showing. It goes away by itself after a few seconds (on the context's clock).

#include "base/clock.h"

#include <QWidget>

namespace qv {

class ViewContext;

class ZentorraMessageBar : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kShowMs = 4000;

    explicit ZentorraMessageBar(ViewContext& ctx, QWidget* parent = nullptr);

    // Hides the message showing, if any, and shows text.
    void showText(const QString& text);
    // The message showing; empty when none.
    QString text() const { return isHidden() ? QString() : text_; }
    // The painted bar, in the row's coordinates.
    QRect box() const;

    // The room a message of one line takes: what a page keeps free for one.
    int oneLineHeight() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int boxWidth(int w) const;

    ViewContext& ctx_;
    QString text_;
    Timer hide_;
};

} // namespace qv
