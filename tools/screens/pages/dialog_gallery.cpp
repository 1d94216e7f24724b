// Dialogs: the input dialog (label, suffix, reset), the add dialog of a key and value with an error shown,
// and a long message that scrolls inside the frame.

#include "checks/screen_checks.h"
#include "widgets/buttons.h"
#include "widgets/dialog.h"
#include "widgets/input_dialog.h"
#include "widgets/screen_gallery.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QLabel>
#include <QVBoxLayout>

namespace dialog_gallery {

using namespace qv;

QWidget* backdrop(ScreenFrame& f, const QString& text) {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(24, 24, 24, 24);
    for (int i = 0; i < 6; ++i) {
        auto* l = new QLabel(QStringLiteral("%1 %2").arg(text).arg(i + 1));
        l->setFont(f.ctx.theme().font(TextStyle::titleMedium));
        v->addWidget(l);
    }
    v->addStretch(1);
    declareSampleData(page);
    return page;
}

// Opens the dialog once the page is on screen, so that the blur has something to show.
template <typename Make> QWidget* withDialog(ScreenFrame& f, const QString& text, Make make) {
    QWidget* page = backdrop(f, text);
    ScreenFrame* frame = &f;
    QMetaObject::invokeMethod(
        page,
        [frame, make] {
            CommonDialog* d = make(frame->ctx);
            declareSampleData(d); // the dialogs' titles, rows and buttons are the gallery's samples
            frame->overlay->open(d);
        },
        Qt::QueuedConnection);
    return page;
}

qv::ScreenRegistration input(QStringLiteral("input_dialog"), [](ScreenFrame& f) {
    return withDialog(f, QStringLiteral("Settings row"), [](ViewContext& ctx) -> CommonDialog* {
        InputDialogProps props;
        props.title = QStringLiteral("Test URL");
        props.value = QStringLiteral("https://www.gstatic.com/generate_204");
        props.labelText = QStringLiteral("URL");
        props.resetValue = QStringLiteral("https://example.com");
        return new InputDialog(ctx, props);
    });
});

qv::ScreenRegistration add(QStringLiteral("add_dialog"), [](ScreenFrame& f) {
    return withDialog(f, QStringLiteral("Hosts entry"), [](ViewContext& ctx) -> CommonDialog* {
        editor::Field key{QStringLiteral("Key"), QStringLiteral("example.com"), std::nullopt};
        editor::Field value{QStringLiteral("Value"), QString(), std::nullopt};
        auto* d = new AddDialog(ctx, QStringLiteral("Add"), key, value);
        d->valueInput()->validate(); // shows the empty-value error
        return d;
    });
});

qv::ScreenRegistration message(QStringLiteral("message_dialog"), [](ScreenFrame& f) {
    return withDialog(f, QStringLiteral("Page"), [](ViewContext& ctx) -> CommonDialog* {
        QStringList lines;
        for (int i = 0; i < 40; ++i)
            lines << QStringLiteral("Line %1 of a long message that wraps within the dialog's width.")
                         .arg(i + 1);
        auto* text = new QLabel(lines.join(QLatin1Char('\n')));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setFont(ctx.theme().font(TextStyle::bodyMedium));
        auto* ok = new CommonButton(ctx, CommonButton::Kind::text, ctx.l10n().confirm());
        auto* cancel = new CommonButton(ctx, CommonButton::Kind::text, ctx.l10n().cancel());
        return new CommonDialog(ctx, QStringLiteral("tip"), text, {cancel, ok});
    });
});

} // namespace dialog_gallery
