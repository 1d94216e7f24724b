// The segmented tab bar: two and three segments, one with a long label squeezed into a narrow width, and one
// caught mid-press on its thumb.

#include "checks/screen_checks.h"
#include "widgets/card.h"
#include "widgets/screen_gallery.h"
#include "widgets/tab_bar.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWidget>

namespace tab_bar_gallery {

QWidget* build(qv::ScreenFrame& f) {
    auto& ctx = f.ctx;
    const qv::Theme& t = ctx.theme();
    auto* page = new QWidget;
    auto* box = new QVBoxLayout(page);
    const int m = int(t.mAp(14)) * 2;
    box->setContentsMargins(m, m, m, m);
    box->setSpacing(m);
    const auto add = [&](QString caption, QList<qv::CommonTabBar::Choice> choices, QVariant selected,
                         int maxWidth) {
        auto* label = new QLabel(caption);
        label->setTextFormat(Qt::PlainText);
        label->setFont(t.font(qv::TextStyle::labelMedium));
        box->addWidget(label);
        auto* bar = new qv::CommonTabBar(ctx);
        bar->setChoices(choices);
        bar->setSelected(selected);
        bar->setMaximumWidth(maxWidth);
        // The bar has no fill of its own; the card behind it gives one.
        auto* holder = new qv::CommonCard(ctx, qv::CommonCardType::filled);
        auto* inner = new QWidget;
        auto* hb = new QVBoxLayout(inner);
        hb->setContentsMargins(4, 4, 4, 4);
        hb->addWidget(bar);
        holder->setChild(inner);
        holder->setMaximumWidth(maxWidth + 8);
        box->addWidget(holder);
        if (caption == QLatin1String("long label, narrow")) {
            // Elides on purpose; the tooltip reads the label whole.
            qv::declareElidingOnPurpose(bar);
            bar->setToolTip(choices.first().label);
        }
        return bar;
    };
    add(QStringLiteral("two segments"), {{0, QStringLiteral("Rule")}, {1, QStringLiteral("Global")}}, 0, 320);
    add(QStringLiteral("three segments"),
        {{0, QStringLiteral("Rule")}, {1, QStringLiteral("Global")}, {2, QStringLiteral("Direct")}}, 2, 480);
    add(QStringLiteral("long label, narrow"),
        {{0, QStringLiteral("A label far too long for its place")}, {1, QStringLiteral("B")}}, 1, 200);
    auto* pressed = add(QStringLiteral("pressed on the thumb"),
                        {{0, QStringLiteral("Rule")}, {1, QStringLiteral("Global")}}, 1, 320);
    ctx.render().setActive(false); // a still picture: everything lands at its end
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(240, 10), QPointF(240, 10), Qt::LeftButton,
                      Qt::LeftButton, {});
    QCoreApplication::sendEvent(pressed, &press);
    box->addStretch(1);
    qv::declareSampleData(page); // the captions and labels are the gallery's
    return page;
}

qv::ScreenRegistration reg(QStringLiteral("tab_bar"), build);

} // namespace tab_bar_gallery
