// The overflow menu opened from a more button at the top right, with icons and a danger row; and its
// sub-menu.

#include "checks/screen_checks.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/popup_menu.h"
#include "widgets/screen_gallery.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace popup_menu_gallery {

using namespace qv;

// Shows an overflow menu already open, with or without its sub-menu. The rows are samples whose
// actions are empty; page() places a title and a popup box in a bar, and gives the box one builder
// for the button and one for the menu. A queued call then opens the box, and the two registrations
// differ only in whether the Sort row is clicked as well.
QList<PopupMenuItemData> rows() {
    return {
        {QStringLiteral("Edit"), [] {}, icons::glyph(icons::edit), false, {}},
        {QStringLiteral("Sort"),
         {},
         icons::glyph(icons::settings),
         false,
         {{QStringLiteral("By name"), [] {}, {}, false, {}},
          {QStringLiteral("By delay"), [] {}, {}, false, {}}}},
        {QStringLiteral("Undo"), {}, icons::glyph(icons::replay), false, {}},
        {QStringLiteral("Delete"), [] {}, icons::glyph(icons::delete_), true, {}},
    };
}

QWidget* page(ScreenFrame& f, bool openSub) {
    ViewContext& ctx = f.ctx;
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(16, 8, 8, 8);
    auto* bar = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Proxies"));
    title->setFont(ctx.theme().font(TextStyle::titleLarge));
    bar->addWidget(title);
    bar->addStretch(1);
    auto* box = new CommonPopupBox(
        ctx,
        [&ctx](CommonPopupBox::Open open) -> QWidget* {
            auto* more =
                new CommonIconButton(ctx, CommonIconButton::Kind::standard, icons::glyph(icons::moreVert));
            // open is captured by value, because the builder's parameter is gone by the time of a
            // click.
            QObject::connect(more, &QAbstractButton::clicked, more, [open] { open(QPoint(0, 20)); });
            return more;
        },
        [&ctx]() -> QWidget* {
            auto* menu = new CommonPopupMenu(ctx, rows());
            declareSampleData(menu); // the menu's rows are the gallery's samples
            return menu;
        });
    bar->addWidget(box);
    v->addLayout(bar);
    v->addStretch(1);
    // Queued, so the menu opens after page() has returned w to its caller. With box as the context
    // object, the call is dropped if the box is deleted first.
    QMetaObject::invokeMethod(
        box,
        [box, openSub] {
            box->open(QPoint(0, 20));
            // The row is found by its label, so renaming Sort in rows() would leave the sub-menu
            // closed.
            if (!openSub || !box->route()) return;
            for (auto* r : box->route()->findChildren<PopupMenuRow*>())
                if (r->item().label == QLatin1String("Sort")) r->click();
        },
        Qt::QueuedConnection);
    return w;
}

qv::ScreenRegistration menu(QStringLiteral("popup_menu"), [](ScreenFrame& f) { return page(f, false); });
qv::ScreenRegistration sub(QStringLiteral("popup_submenu"), [](ScreenFrame& f) { return page(f, true); });

} // namespace popup_menu_gallery
