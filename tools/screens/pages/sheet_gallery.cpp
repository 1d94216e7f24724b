// Sheets: a settings-like page with a sheet open over it (a bottom sheet in a narrow window, a side sheet
// over the blurred page in a wide one), and a floating-header bottom sheet scrolled under its header.

#include "checks/screen_checks.h"
#include "widgets/scaffold.h"
#include "widgets/screen_gallery.h"
#include "widgets/sheet.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace sheet_gallery {

// Rows of text standing in for a page or a sheet body.
class Rows : public QWidget {
public:
    Rows(qv::ViewContext& ctx, QString prefix, int count)
        : ctx_(ctx), prefix_(std::move(prefix)), count_(count) {
        setMinimumHeight(count * 56);
    }
    QSize sizeHint() const override { return {320, count_ * 56}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const qv::Theme& t = ctx_.theme();
        QPainter p(this);
        for (int i = 0; i < count_; ++i) {
            const QRect row(16, i * 56, width() - 32, 56);
            p.setPen(t.color(qv::SchemeRole::onSurface));
            p.setFont(t.font(qv::TextStyle::bodyLarge));
            p.drawText(row.adjusted(0, 8, 0, -28), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("%1 %2").arg(prefix_).arg(i + 1));
            p.setPen(t.color(qv::SchemeRole::onSurfaceVariant));
            p.setFont(t.font(qv::TextStyle::bodySmall));
            p.drawText(row.adjusted(0, 30, 0, -6), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("Secondary text of row %1").arg(i + 1));
            p.fillRect(QRect(row.left(), row.bottom(), row.width(), 1),
                       t.color(qv::SchemeRole::outlineVariant));
        }
    }

private:
    qv::ViewContext& ctx_;
    QString prefix_;
    int count_;
};

QWidget* page(qv::ScreenFrame& f, const QString& title) {
    auto* w = new QWidget;
    auto* box = new QVBoxLayout(w);
    box->setContentsMargins(0, 0, 0, 0);
    auto* bar = new qv::AppBar(f.ctx);
    bar->setTitle(title);
    box->addWidget(bar);
    auto* rows = new Rows(f.ctx, QStringLiteral("Page row"), 14);
    // The page under the sheet: sample rows, more than the window holds on purpose.
    qv::declareElidingOnPurpose(rows);
    qv::declareSampleData(w);
    box->addWidget(rows, 1);
    return w;
}

qv::ScreenRegistration sheets(QStringLiteral("sheets"), [](qv::ScreenFrame& f) {
    QWidget* below = page(f, QStringLiteral("Settings"));
    qv::ViewContext* ctx = &f.ctx;
    // Opened once the page is shown, so that the side sheet blurs it.
    QTimer::singleShot(0, below, [ctx] {
        auto task = qv::showSheet(*ctx, [ctx] {
            auto* sheet = new qv::AdaptiveSheetScaffold(*ctx, QStringLiteral("Proxies style"),
                                                        new Rows(*ctx, QStringLiteral("Option"), 5));
            qv::declareSampleData(sheet);
            sheet->setActions({qv::IconButtonData{QString(QChar(0xe8b8)), [] {}}});
            return sheet;
        });
    });
    return below;
});

qv::ScreenRegistration floating(QStringLiteral("sheets-floating"), [](qv::ScreenFrame& f) {
    QWidget* below = page(f, QStringLiteral("Profiles"));
    qv::ViewContext* ctx = &f.ctx;
    QTimer::singleShot(0, below, [ctx] {
        auto task = qv::showSheet(
            *ctx,
            [ctx] {
                auto* area = new QScrollArea;
                area->setFrameShape(QFrame::NoFrame);
                area->setWidgetResizable(true);
                area->setWidget(new Rows(*ctx, QStringLiteral("Entry"), 20));
                area->viewport()->setAutoFillBackground(false);
                area->widget()->setAutoFillBackground(false);
                auto* sheet = new qv::AdaptiveSheetScaffold(*ctx, QStringLiteral("Floating header"), area);
                qv::declareSampleData(sheet);
                sheet->setFloatingHeader(true);
                QTimer::singleShot(320, area, [area] { area->verticalScrollBar()->setValue(30); });
                return sheet;
            },
            qv::SheetProps{.isScrollControlled = true});
    });
    return below;
});

} // namespace sheet_gallery
