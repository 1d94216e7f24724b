// In-app messages: a card over a page, one with a long text cut at three lines, one with an action.

#include "checks/screen_checks.h"
#include "manager/status_manager.h"
#include "widgets/screen_gallery.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPainter>
#include <QVBoxLayout>

namespace status_gallery {

class Backdrop : public QWidget {
public:
    explicit Backdrop(qv::ViewContext& ctx) : ctx_(ctx) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ctx_.theme().color(qv::SchemeRole::surface));
        p.setPen(ctx_.theme().color(qv::SchemeRole::outlineVariant));
        for (int y = 0; y < height(); y += 40)
            p.drawLine(0, y, width(), y);
    }

private:
    qv::ViewContext& ctx_;
};

QWidget* build(qv::ScreenFrame& f, const QString& text, std::optional<qv::MessageAction> action) {
    auto* m = new qv::StatusManager(f.ctx, f.window);
    m->setChild(new Backdrop(f.ctx));
    m->resize(f.window->size());
    m->message(text, action);
    qv::declareSampleData(m, {text}); // a message of the gallery's own, past its three lines on purpose
    return m;
}

qv::ScreenRegistration shortMessage(QStringLiteral("status_message"), [](qv::ScreenFrame& f) {
    return build(f, QStringLiteral("Subscription updated"), std::nullopt);
});
qv::ScreenRegistration longMessage(QStringLiteral("status_message_long"), [](qv::ScreenFrame& f) {
    return build(f,
                 QStringLiteral("The core could not open the mixed port 7890 because another program is "
                                "listening on it; close that program or choose another port in the "
                                "network settings, then connect again. This line is never shown."),
                 qv::MessageAction{QStringLiteral("Settings"), {}});
});

} // namespace status_gallery
