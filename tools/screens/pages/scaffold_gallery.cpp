// The page scaffold: a bar with search and actions, keyword chips, the loading line and the floating button;
// and the same page in search mode, and with its floating button folded after a scroll.

#include "checks/screen_checks.h"
#include "widgets/buttons.h"
#include "widgets/floating_action_button.h"
#include "widgets/icons.h"
#include "widgets/scaffold.h"
#include "widgets/screen_gallery.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace scaffold_gallery {

// Builds one log page and registers it in two states: with keyword chips and the loading line, and
// in search mode with the rows scrolled by a page. The rows are painted by a single tall widget
// inside a scroll area. Both registrations share one builder, which hands the scroll area out to
// the caller that needs to move it.
class Lines : public QWidget {
public:
    // 40 rows of 40 pixels make 1600. The resizable scroll area will not shrink the widget below
    // this minimum, which is what leaves something to scroll.
    explicit Lines(qv::ViewContext& ctx) : ctx_(ctx) { setMinimumHeight(40 * 40); }

protected:
    void paintEvent(QPaintEvent*) override {
        const qv::Theme& t = ctx_.theme();
        QPainter p(this);
        p.fillRect(rect(), t.color(qv::SchemeRole::surface));
        p.setFont(t.font(qv::TextStyle::bodyMedium));
        for (int i = 0; i < 40; ++i) {
            p.setPen(t.color(qv::SchemeRole::onSurface));
            // The row number fills both %1 places, so the text differs from row to row.
            p.drawText(QRect(16, i * 40, width() - 32, 40), Qt::AlignVCenter,
                       QStringLiteral("[%1] info  dial tcp 142.250.%1.14:443 via DIRECT").arg(i + 1));
        }
    }

private:
    qv::ViewContext& ctx_;
};

// areaOut is optional. The page takes the area as its body, so the caller only borrows the
// pointer.
qv::CommonScaffold* logsPage(qv::ScreenFrame& f, QScrollArea** areaOut = nullptr) {
    auto* page = new qv::CommonScaffold(f.ctx);
    page->setTitle(QStringLiteral("Logs"));
    // The handler ignores the query, so a search leaves all the rows in place.
    page->setSearchState(qv::AppBarSearchState{.onSearch = [](const QString&) {}});
    page->setActions({new qv::CommonIconButton(f.ctx, qv::CommonIconButton::Kind::standard,
                                               qv::icons::glyph(qv::icons::moreVert))});
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(new Lines(f.ctx));
    page->setBody(area);
    page->setFloatingActionButton(
        new qv::CommonFloatingActionButton(f.ctx, QString(QChar(0xe145)), QStringLiteral("Add profile")));
    if (areaOut) *areaOut = area;
    qv::declareSampleData(page); // the title, the log lines and the keywords are the gallery's samples
    return page;
}

qv::ScreenRegistration scaffold(QStringLiteral("scaffold"), [](qv::ScreenFrame& f) {
    auto* page = logsPage(f);
    page->addKeyword(QStringLiteral("github.com"));
    page->addKeyword(QStringLiteral("DIRECT"));
    page->addKeyword(QStringLiteral("Proxy group: Auto select"));
    page->setLoading(true);
    return page;
});

qv::ScreenRegistration searching(QStringLiteral("scaffold-search"), [](qv::ScreenFrame& f) {
    QScrollArea* area = nullptr;
    auto* page = logsPage(f, &area);
    page->openSearch();
    page->searchField()->setText(QStringLiteral("dial"));
    // triggerAction moves the bar the way a user's page step does and emits actionTriggered, which
    // setValue would not. With area as the timer's context, the step is dropped if the area is
    // destroyed first.
    QTimer::singleShot(
        0, area, [area] { area->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); });
    return page;
});

} // namespace scaffold_gallery
