/*
 * Defines the two run-long providers through which screens reach the session view and the port,
 * and the behaviour of a port that overrides nothing. Some defaults forward to the service's own
 * screens, the account actions answer with an empty result, and the sign-in page falls back to a
 * widget that paints a name and one line.
 */
#include "zentorra/ui/zentorra_port.h"

#include "common/app_name.h"
#include "l10n/app_localizations.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/ui/zentorra_plan.h"
#include "zentorra/ui/zentorra_quick_settings.h"
#include "zentorra/ui/zentorra_tour.h"
#include "zentorra/ui/zentorra_user_center.h"

#include <QPainter>
#include <QWidget>

namespace qv {

const NotifierProvider<ZentorraSessionViewNotifier>
    zentorraSessionViewProvider(QStringLiteral("zentorraSessionViewProvider"), Lifetime::wholeRun);
const NotifierProvider<ZentorraPortHolder> zentorraPortProvider(QStringLiteral("zentorraPortProvider"),
                                                                Lifetime::wholeRun);

// The container's shared pointer keeps ownership. The result can be null, so callers test it, and
// they ask again for each operation instead of storing it.
ZentorraPort* zentorraPort(StateContainer& state) {
    return state.read(zentorraPortProvider).get();
}

namespace {

class PlaceholderLoginPage : public QWidget {
public:
    PlaceholderLoginPage(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
        setObjectName(QStringLiteral("zentorraLoginPage"));
        // Texts, fonts and colours are read while painting, so a repaint covers both a theme and a
        // language change.
        connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
        onRetranslate(ctx, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const Theme& t = ctx_.theme();
        p.fillRect(rect(), t.color(SchemeRole::surface));
        const qreal title = t.lineHeight(TextStyle::headlineSmall);
        // The title's box ends at the middle of the widget. With a height of 600 and a line height
        // of 32 it spans 268 to 300, and the second line, moved down by 40, spans 308 to 340.
        const QRectF top(0, height() / 2.0 - title, width(), title);
        p.setFont(t.font(TextStyle::headlineSmall));
        p.setPen(t.color(SchemeRole::onSurface));
        p.drawText(top, Qt::AlignCenter, QString::fromUtf8(kAppDisplayName));
        p.setFont(t.font(TextStyle::bodyMedium));
        p.setPen(t.color(SchemeRole::onSurfaceVariant));
        p.drawText(top.translated(0, title + 8), Qt::AlignCenter, ctx_.l10n().ztNotSignedIn());
    }

private:
    ViewContext& ctx_;
};

} // namespace

QWidget* zentorraPlaceholderLoginPage(ViewContext& ctx, QWidget* parent) {
    return new PlaceholderLoginPage(ctx, parent);
}

QWidget* ZentorraPort::buildLoginPage(ViewContext& ctx, QWidget* parent) {
    return zentorraPlaceholderLoginPage(ctx, parent);
}

QCoro::Task<ZentorraActionResult> ZentorraPort::resetSecurity(QString) {
    co_return ZentorraActionResult{};
}
QCoro::Task<ZentorraActionResult> ZentorraPort::changePassword(QString, QString, QString) {
    co_return ZentorraActionResult{};
}

void ZentorraPort::openUserCenterPage(ViewContext& ctx, QWidget* from) {
    ZentorraUserCenterPage::open(ctx, from);
}

void ZentorraPort::showQuickSettings(ViewContext& ctx) {
    runForView(showZentorraQuickSettings(ctx), &ctx, std::function<void()>{});
}

void ZentorraPort::startTour(ViewContext& ctx) {
    startZentorraTour(ctx);
}
// The shop is reached by changing the navigation state, not by pushing a page, so the starting
// widget plays no part.
void ZentorraPort::openShop(ViewContext& ctx, QWidget* from) {
    Q_UNUSED(from);
    zentorraGoToShop(ctx.state());
}

} // namespace qv
