// Settings rows: a page of sections with every delegate, decorated groups and selectable rows; and the
// options dialog a row opens.

#include "checks/screen_checks.h"
#include "widgets/buttons.h"
#include "widgets/decorated_list_item.h"
#include "widgets/icons.h"
#include "widgets/list_delegates.h"
#include "widgets/list_item.h"
#include "widgets/list_section.h"
#include "widgets/overlay_host.h"
#include "widgets/radio.h"
#include "widgets/scaffold.h"
#include "widgets/screen_gallery.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace list_item_gallery {

// Builds two sample pages of rows and registers three screens from them. Small helpers make the
// icon labels and rows, the section builders group them, and the list view and scaffold wrap the
// groups into a page. The third screen builds the settings page again and, once the event loop
// runs, opens an options dialog over it; a later turn of the loop marks that dialog as sample
// data.
QLabel* glyph(qv::ViewContext& ctx, char16_t code) {
    auto* l = new QLabel(qv::icons::glyph(code));
    l->setFont(qv::Theme::iconFont(24));
    QPalette pal = l->palette();
    // The colour is copied into the label's palette here, so it is the one of the theme in force
    // when the label is made.
    pal.setColor(QPalette::WindowText, ctx.theme().color(qv::SchemeRole::onSurfaceVariant));
    l->setPalette(pal);
    l->setFixedSize(24, 24);
    return l;
}

// An empty subtitle means none: setSubtitle is then not called at all. The delegate is taken by
// value and moved into the row, so callers can pass a temporary of any kind the delegate type
// accepts.
qv::ListItem* row(qv::ViewContext& ctx, const QString& title, const QString& subtitle, qv::ListDelegate d) {
    auto* r = new qv::ListItem(ctx);
    r->setTitle(title);
    if (!subtitle.isEmpty()) r->setSubtitle(subtitle);
    r->setDelegate(std::move(d));
    return r;
}

// Shows one row for each kind of delegate. Values are fixed samples, and where a row's subtitle
// repeats the delegate's value, as with port 7890, the two have to be edited together.
QWidget* settingsPage(qv::ScreenFrame& f) {
    qv::ViewContext& ctx = f.ctx;
    QList<QWidget*> general{
        row(ctx, QStringLiteral("Mixed port"), QStringLiteral("7890"),
            qv::InputDelegate{.title = QStringLiteral("Mixed port"), .value = QStringLiteral("7890")}),
        row(ctx, QStringLiteral("Log level"), QStringLiteral("info"),
            qv::optionsDelegate<QString>(
                {QStringLiteral("debug"), QStringLiteral("info"), QStringLiteral("error")},
                QStringLiteral("Log level"), QStringLiteral("info"), [](const QString& s) { return s; }, {})),
        row(ctx, QStringLiteral("Allow LAN"), QStringLiteral("Connections from other devices on the network"),
            qv::SwitchDelegate{.value = true}),
        row(ctx, QStringLiteral("IPv6"), {}, qv::SwitchDelegate{.value = false}),
        row(ctx, QStringLiteral("Hosts"), QStringLiteral("Edit the hosts the core resolves itself"),
            qv::OpenDelegate{.view = [] { return new QWidget; }}),
    };
    // The default delegate gives a row without a control, which leaves the leading icon as the
    // thing to look at.
    auto* lead = row(ctx, QStringLiteral("Theme"), {}, qv::Delegate{});
    lead->setLeading(glyph(ctx, qv::icons::settings));
    general << lead;
    QList<QWidget*> all = qv::generateSection(ctx, general, true, true, QStringLiteral("General"));

    // The radio rows share one parent widget because the group is attached to that widget and not
    // to the single rows.
    auto* radios = new QWidget;
    auto* radioBox = new QVBoxLayout(radios);
    radioBox->setContentsMargins(0, 0, 0, 0);
    radioBox->setSpacing(0);
    // The selected value is 1, and the rows below carry the values 0 to 2, so Global starts out
    // selected.
    qv::RadioGroup::attach(radios, QVariant(1), {});
    for (int i = 0; i < 3; ++i)
        radioBox->addWidget(
            row(ctx, QStringList{"Rule", "Global", "Direct"}[i], {}, qv::RadioDelegate{QVariant(i), {}}));
    // The whole radio widget goes in as a single section item, which keeps its rows together under
    // the group.
    all << qv::generateSection(ctx, {radios}, false, true, QStringLiteral("Outbound mode"));
    QWidget* page = qv::CommonScaffold::base(ctx, QStringLiteral("Settings"), {}, qv::generateListView(all));
    qv::declareSampleData(page); // the rows are the gallery's samples
    return page;
}

// Shows the other ways to group rows: decorated items, cards, and standalone selectable items,
// each with a selected and an unselected example where the type has that state.
QWidget* groupsPage(qv::ScreenFrame& f) {
    qv::ViewContext& ctx = f.ctx;
    QList<QWidget*> all;
    QList<QWidget*> decorated;
    for (int i = 0; i < 3; ++i) {
        // Only the middle item is of the selectable type. Both branches meet in one pointer type,
        // so the shared row setup below works for either.
        auto* item = i == 1 ? new qv::SelectedDecorationListItem(ctx) : new qv::DecorationListItem(ctx);
        item->row()->setTitle(
            QStringList{"DOMAIN-SUFFIX,github.com,Proxy", "GEOIP,CN,DIRECT", "MATCH,Proxy"}[i]);
        item->row()->setSubtitle(QStringLiteral("Rule %1").arg(i + 1));
        // The cast gives null for the plain items, so only the middle one is marked selected.
        if (auto* s = qobject_cast<qv::SelectedDecorationListItem*>(item)) s->setSelected(true);
        decorated << item;
    }
    all << qv::generateSectionV3(ctx, decorated, QStringLiteral("Custom rules"));

    QList<QWidget*> cards;
    for (const char* t : {"Auto update", "Close connections on change"})
        cards << row(ctx, QString::fromLatin1(t), {}, qv::SwitchDelegate{.value = true});
    all << qv::generateSectionV2(ctx, cards, QStringLiteral("Cards"));
    // The first item is selected and the one after it is left alone, to show both looks next to
    // each other.
    auto* selected = new qv::CommonSelectedListItem(ctx, QStringLiteral("Selected profile"));
    selected->setSelected(true);
    all << selected << new qv::CommonSelectedListItem(ctx, QStringLiteral("Another profile"));

    QWidget* page = qv::CommonScaffold::base(ctx, QStringLiteral("Groups"), {}, qv::generateListView(all));
    qv::declareSampleData(page); // the rows are the gallery's samples
    return page;
}

qv::ScreenRegistration items(QStringLiteral("list-items"),
                             [](qv::ScreenFrame& f) { return settingsPage(f); });
qv::ScreenRegistration groups(QStringLiteral("list-groups"),
                              [](qv::ScreenFrame& f) { return groupsPage(f); });

// The dialog is opened directly and not by pressing the Log level row. It has its own five options
// and is given warning, while the row beneath offers three and shows info.
qv::ScreenRegistration options(QStringLiteral("list-options"), [](qv::ScreenFrame& f) {
    QWidget* page = settingsPage(f);
    qv::ViewContext* ctx = &f.ctx;
    // Waits for the event loop, so the page has been returned to the caller before the dialog
    // opens. With page as the context object, the call is dropped if the page is destroyed first.
    // The pointers are copied out of the frame, so the handler holds no reference to the frame
    // itself.
    QTimer::singleShot(0, page, [ctx, overlay = f.overlay] {
        // The dialog's title and options are the gallery's samples.
        QTimer::singleShot(0, overlay, [overlay] {
            // Looked up by object name one timer turn later, as the dialog does not exist yet when
            // this timer is set. If none is found, nothing is marked.
            if (auto* dialog = overlay->findChild<QWidget*>(QStringLiteral("optionsDialog")))
                qv::declareSampleData(dialog);
        });
        // The returned object is held only until the handler ends, and no choice is read from it.
        auto task =
            qv::showOptionsDialog(*ctx, QStringLiteral("Log level"),
                                  {QStringLiteral("debug"), QStringLiteral("info"), QStringLiteral("warning"),
                                   QStringLiteral("error"), QStringLiteral("silent")},
                                  QStringLiteral("warning"), [](const QVariant& v) { return v.toString(); });
    });
    return page;
});

} // namespace list_item_gallery
