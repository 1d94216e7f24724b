#pragma once
// Layer: gui.

// The one floating, non-persistent message bar of a service page: it lies at the bottom of its page, and a
// new message replaces the one showing. It goes away by itself after a few seconds (on the context's clock).

#include "common/clock.h"

#include <QWidget>

namespace qv {

class ViewContext;

class ZentorraMessageBar : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kShowMs = 4000;

    // Floats over page (its parent) and follows its size.
    ZentorraMessageBar(ViewContext& ctx, QWidget* page);

    // Hides the message showing, if any, and shows text.
    void showText(const QString& text);
    // The message showing; empty when none.
    QString text() const { return isHidden() ? QString() : text_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void place();

    ViewContext& ctx_;
    QString text_;
    Timer hide_;
};

} // namespace qv
