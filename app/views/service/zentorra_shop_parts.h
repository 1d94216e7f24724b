#pragma once

// Parts that the shop, the orders page and the payment share: a themed plain-text label, the blocking
// progress dialog, a scroll box as tall as its content, the confirmation dialog, and the money texts.

#include "providers/state/show_host.h"

#include <QCoroTask>
#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QString>

#include <optional>

namespace qv {

class OverlayLayer;
class ViewContext;
enum class SchemeRole;
enum class TextStyle;

// "¥" and the cents as yuan with exactly two decimals, from the integer (12345 gives ¥123.45).
QString zentorraCentsText(qint64 cents);
// A balance as the screens show it: its cents text, or "—" for a balance not known (never ¥0.00 for it).
QString zentorraBalanceText(const std::optional<qint64>& cents);

// The font made smaller, in proportion, until text fits width on one line (never below 8 px).
QFont zentorraFitFont(QFont font, const QString& text, qreal width);

// A label of outside or catalogue text, always plain text, in a text style and a scheme colour of the theme
// (restyled when the theme changes).
class ZentorraLabel : public QLabel {
    Q_OBJECT
public:
    ZentorraLabel(ViewContext& ctx, TextStyle style, SchemeRole role, QString text = {},
                  QWidget* parent = nullptr);
    void setWeight(int weight);
    void setRole(SchemeRole role);
    void setAlpha(qreal alpha);
    // Shows the text in the icon font at that pixel size (the text being a glyph).
    void setIconSize(int px);

private:
    void restyle();
    ViewContext& ctx_;
    TextStyle style_;
    SchemeRole role_;
    int weight_ = -1;
    qreal alpha_ = 1.0;
    int iconPx_ = 0;
};

// A scroll area that asks for its content's height (up to the room it gets).
class ZentorraFitScroll : public QScrollArea {
    Q_OBJECT
public:
    explicit ZentorraFitScroll(QWidget* content, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
};

// A dialog over the window that no press closes: a 22 by 22 progress ring and the text beside it, no
// buttons. It is up from construction until close() or the end of the object.
class ZentorraBlockingProgress {
public:
    ZentorraBlockingProgress(ViewContext& ctx, const QString& text);
    ~ZentorraBlockingProgress();
    ZentorraBlockingProgress(const ZentorraBlockingProgress&) = delete;
    ZentorraBlockingProgress& operator=(const ZentorraBlockingProgress&) = delete;
    void close();

private:
    QPointer<OverlayLayer> layer_;
};

// A question with a message of plain text: true only for the confirming action. The confirming action is a
// filled button; dismissing the dialog (when dismissible) gives false.
QCoro::Task<bool> zentorraConfirm(ViewContext& ctx, QString title, QString message, QString cancel,
                                  QString confirm, QString objectName);

// The window's one message (a floating, non-persistent bar), when the context has the services to show it.
void zentorraToast(ViewContext& ctx, const QString& text);
// The same, about a value the user has just changed: the message leaves clear in sight.
void zentorraToast(ViewContext& ctx, const QString& text, const MessageClearance& clear);
// What such a message leaves in sight: the shown child of page with that object name, or a part of a widget
// in its own coordinates; nothing once it is gone or hidden.
MessageClearance zentorraClearOf(const QWidget* page, const QString& name);
MessageClearance zentorraClearOf(const QWidget* widget, QRect part);

} // namespace qv
