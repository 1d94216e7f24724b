/*
 * Builds a dialog around one address and waits until it is closed. The address is turned into text
 * once, and that same string feeds the field, its tooltip and the clipboard, so what is copied is
 * what is shown. Copy leaves the dialog open and confirms with a toast; Close ends the wait, and
 * the result is not used.
 */
#include "views/service/zentorra_address_dialog.h"

#include "l10n/app_localizations.h"
#include "views/service/zentorra_shop_parts.h"
#include "views/service/zentorra_text_field.h"
#include "widgets/buttons.h"
#include "widgets/dialog.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QVBoxLayout>

namespace qv {

namespace {
constexpr char16_t kAddressLinkGlyph = 0xe157;
} // namespace

QCoro::Task<void> showZentorraAddressDialog(ViewContext& ctx, QString title, QString message, QUrl address) {
    const AppLocalizations& l = ctx.l10n();
    // The fully encoded form is plain ASCII, with a space written as %20, so it can be pasted
    // elsewhere as it is.
    const QString shown = address.toString(QUrl::FullyEncoded);
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    auto* text = new ZentorraLabel(ctx, TextStyle::bodyMedium, SchemeRole::onSurfaceVariant, message);
    text->setObjectName(QStringLiteral("addressMessage"));
    text->setWordWrap(true);
    col->addWidget(text);
    auto* field = new ZentorraTextField(ctx, QString(QChar(kAddressLinkGlyph)));
    field->setObjectName(QStringLiteral("addressField"));
    field->setText(shown);
    field->edit()->setReadOnly(true);
    // Setting the text leaves the cursor at its end, which would scroll a long address to its
    // tail; position 0 shows the scheme and host first.
    field->edit()->setCursorPosition(0);
    // A long address scrolls in its field; its tooltip shows it whole.
    field->setToolTip(shown);
    col->addWidget(field);

    auto* copy = new CommonButton(ctx, CommonButton::Kind::tonal, l.ztCopy());
    copy->setObjectName(QStringLiteral("addressCopy"));
    auto* close = new CommonButton(ctx, CommonButton::Kind::text, l.ztClose());
    close->setObjectName(QStringLiteral("addressClose"));
    auto* dialog = new CommonDialog(ctx, title, body, {copy, close});
    dialog->setObjectName(QStringLiteral("addressDialog"));
    ViewContext* c = &ctx;
    // With the dialog as context object, the connection ends when the dialog is destroyed.
    QObject::connect(copy, &QAbstractButton::clicked, dialog, [c, shown] {
        QGuiApplication::clipboard()->setText(shown);
        zentorraToast(*c, c->l10n().copySuccess());
    });
    QObject::connect(close, &QAbstractButton::clicked, dialog, [dialog] { dialog->close(QVariant(false)); });
    auto showing = CommonDialog::show<bool>(ctx, dialog);
    co_await std::move(showing);
}

} // namespace qv
