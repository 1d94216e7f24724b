/*
 * Keeps a list view and an empty-state widget in one stacked layout, so that just one of them
 * shows. The model's insert, remove and reset signals lead to the sync step, which picks the page
 * from the row count, while the colours follow the theme on a separate path. The layout's current
 * widget records which page shows, and the query for the empty state reads it back from there.
 */
#include "views/connection/activity_list.h"

#include "widgets/empty_state.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QAbstractItemModel>
#include <QListView>
#include <QStackedLayout>

namespace qv {

ActivityList::ActivityList(ViewContext& ctx, QAbstractItemModel* model, QAbstractItemDelegate* delegate,
                           NullStatus* empty, QWidget* parent)
    : QWidget(parent), list_(new QListView), empty_(empty) {
    list_->setObjectName(QStringLiteral("activityList"));
    list_->setFrameShape(QFrame::NoFrame);
    // The view takes one row's size for all rows, which holds only while the delegate gives each
    // row the same height.
    list_->setUniformItemSizes(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setMouseTracking(true);
    // Hover events on the viewport let the view track the row under the pointer, which the
    // delegate sees as State_MouseOver.
    list_->viewport()->setAttribute(Qt::WA_Hover);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    list_->setModel(model);
    list_->setItemDelegate(delegate);
    auto* stack = new QStackedLayout(this);
    stack->addWidget(list_);
    stack->addWidget(empty_);
    // Rows are one height per text scale: a scale change asks the view for it again.
    connect(&ctx.theme(), &Theme::metricsChanged, list_, [this] { list_->doItemsLayout(); });
    // The scroll bar takes the scheme's colours, so that it is not a light bar on a dark page.
    auto syncPalette = [this, &ctx] {
        const Theme& t = ctx.theme();
        QPalette pal = list_->palette();
        pal.setColor(QPalette::Window, t.color(SchemeRole::surface));
        pal.setColor(QPalette::Base, t.color(SchemeRole::surface));
        pal.setColor(QPalette::Button, t.color(SchemeRole::surfaceContainerHighest));
        pal.setColor(QPalette::Mid, t.color(SchemeRole::outlineVariant));
        pal.setColor(QPalette::Dark, t.color(SchemeRole::outline));
        pal.setColor(QPalette::Light, t.color(SchemeRole::surfaceContainer));
        pal.setColor(QPalette::ButtonText, t.color(SchemeRole::onSurfaceVariant));
        list_->setPalette(pal);
        list_->viewport()->update();
    };
    // The signal below reports later changes only, so the first colours are set by hand.
    syncPalette();
    connect(&ctx.theme(), &Theme::changed, list_, syncPalette);
    connect(model, &QAbstractItemModel::rowsInserted, this, &ActivityList::sync);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &ActivityList::sync);
    connect(model, &QAbstractItemModel::modelReset, this, &ActivityList::sync);
    // Picks the page for rows the model held before the connections above were made.
    sync();
}

bool ActivityList::showsEmpty() const {
    return static_cast<QStackedLayout*>(layout())->currentWidget() == empty_;
}

void ActivityList::sync() {
    auto* stack = static_cast<QStackedLayout*>(layout());
    // The cast gives both branches of the conditional one common type.
    stack->setCurrentWidget(list_->model()->rowCount() == 0 ? static_cast<QWidget*>(empty_) : list_);
}

} // namespace qv
