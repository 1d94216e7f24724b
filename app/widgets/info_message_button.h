#pragma once

// The invalid mark of the custom-override editors: a small filled information icon in the error colour
// that shows its message in the shell's message dialog.

#include <QString>

#include "widgets/buttons.h"

class QPainter;
class QRectF;

namespace qv {

class Theme;
class ViewContext;

class InfoMessageButton : public CommonIconButton {
    Q_OBJECT
public:
    // message is plain text.
    InfoMessageButton(ViewContext& ctx, QString message, QWidget* parent = nullptr);
    void setMessage(QString message) { message_ = std::move(message); }
    const QString& message() const { return message_; }

private:
    QString message_;
};

// Shows a plain-text message in the shell's message dialog (titled "tip", Cancel and Confirm), for the
// painted rows that draw the mark themselves.
void showInfoMessage(ViewContext& ctx, const QString& message, QObject* owner);
// Paints the mark's glyph centred in rect, as the button draws it.
void paintInfoMark(QPainter& p, const Theme& theme, const QRectF& rect);
// The mark's glyph size: 20 at the text scale.
int infoMarkSize(const Theme& theme);

} // namespace qv
