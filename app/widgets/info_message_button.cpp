/*
 * Provides an error-coloured information icon that opens a message when clicked, as a button or as
 * a glyph for rows that paint themselves; both take their size from infoMarkSize.
 */
#include "widgets/info_message_button.h"

#include "widgets/icons.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPainter>

#include <cmath>

namespace qv {

InfoMessageButton::InfoMessageButton(ViewContext& ctx, QString message, QWidget* parent)
    : CommonIconButton(ctx, Kind::standard, icons::glyph(icons::info), parent), message_(std::move(message)) {
    setObjectName(QStringLiteral("infoMessageButton"));
    setCompact(true);
    setIconPixelSize(infoMarkSize(ctx.theme()));
    setIconColor(ctx.theme().color(SchemeRole::error));
    // The button stores a plain size and colour, so both are set again when the theme changes.
    connect(&ctx.theme(), &Theme::changed, this, [this, &ctx] {
        setIconPixelSize(infoMarkSize(ctx.theme()));
        setIconColor(ctx.theme().color(SchemeRole::error));
    });
    // message_ is read at the click, so a later setMessage takes effect without reconnecting.
    connect(this, &QAbstractButton::clicked, this, [this, &ctx] { showInfoMessage(ctx, message_, this); });
}

void showInfoMessage(ViewContext& ctx, const QString& message, QObject* owner) {
    // The dialog's answer is ignored, since the message only informs.
    runForView<std::optional<bool>>(ctx.elements().showMessage(message), owner, [](std::optional<bool>) {});
}

int infoMarkSize(const Theme& theme) {
    return int(std::lround(theme.ap(20)));
}

void paintInfoMark(QPainter& p, const Theme& theme, const QRectF& rect) {
    p.save();
    p.setPen(theme.color(SchemeRole::error));
    p.setFont(Theme::iconFont(infoMarkSize(theme)));
    p.drawText(rect, Qt::AlignCenter, icons::glyph(icons::info));
    p.restore();
}

} // namespace qv
