// The span grid: tiles of one to four columns, square-cell and natural heights, packed lowest-first; an
// inactive box beside an active one.

#include "widgets/grid.h"
#include "widgets/screen_gallery.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace {

qv::SchemeRole onRole(qv::SchemeRole r) {
    switch (r) {
    case qv::SchemeRole::primaryContainer:
        return qv::SchemeRole::onPrimaryContainer;
    case qv::SchemeRole::secondaryContainer:
        return qv::SchemeRole::onSecondaryContainer;
    case qv::SchemeRole::tertiaryContainer:
        return qv::SchemeRole::onTertiaryContainer;
    default:
        return qv::SchemeRole::onSurface;
    }
}

class Tile : public QWidget {
public:
    Tile(qv::ViewContext& ctx, QString text, int naturalHeight, qv::SchemeRole role)
        : ctx_(ctx), text_(std::move(text)), natural_(naturalHeight), role_(role) {}
    QSize sizeHint() const override { return QSize(80, natural_); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qv::Theme& t = ctx_.theme();
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(path, t.color(role_));
        p.setPen(t.color(onRole(role_)));
        p.setFont(t.font(qv::TextStyle::titleSmall));
        p.drawText(rect().adjusted(12, 10, -12, -10), Qt::AlignLeft | Qt::AlignTop, text_);
    }

private:
    qv::ViewContext& ctx_;
    QString text_;
    int natural_;
    qv::SchemeRole role_;
};

QWidget* build(qv::ScreenFrame& f) {
    auto& ctx = f.ctx;
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* grid = new qv::Grid(page);
    const qv::Theme& t = ctx.theme();
    const int m = int(t.mAp(14));
    grid->setContentsMargins(m * 2, m * 2, m * 2, m * 2);
    const bool narrow = f.window->width() <= 600;
    grid->setCrossAxisCount(narrow ? 8 : 16);
    grid->setCrossAxisSpacing(t.mAp(14));
    grid->setMainAxisSpacing(t.mAp(14));
    struct Spec {
        int span;
        std::optional<int> cells;
        int natural;
        qv::SchemeRole role;
    };
    const auto pc = qv::SchemeRole::primaryContainer, sc = qv::SchemeRole::secondaryContainer,
               tc = qv::SchemeRole::tertiaryContainer, sv = qv::SchemeRole::surfaceContainerHigh;
    const std::vector<Spec> specs = {
        {8, 4, 0, pc},   {8, 2, 0, sc},   {4, 2, 0, tc},    {4, 2, 0, sv}, {4, {}, 120, sv},
        {4, {}, 90, sc}, {8, {}, 60, tc}, {16, {}, 48, pc}, {4, 2, 0, sc}, {4, 2, 0, tc},
        {4, 2, 0, sv},   {4, 2, 0, pc},   {99, 1, 0, sv},
    };
    for (const Spec& s : specs) {
        const QString text = s.cells ? QStringLiteral("%1 × %2").arg(s.span).arg(*s.cells)
                                     : QStringLiteral("%1 × natural %2").arg(s.span).arg(s.natural);
        grid->addWidget(new Tile(ctx, text, s.natural, s.role), {s.span, s.cells});
    }
    scroll->setWidget(page);
    return scroll;
}

qv::ScreenRegistration reg(QStringLiteral("grid"), build);

} // namespace
