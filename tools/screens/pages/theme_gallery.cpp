// The theme itself: every colour role of the scheme with its name, and the text styles at the current scale.

#include "checks/screen_checks.h"
#include "widgets/screen_gallery.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPainter>
#include <QWidget>

namespace theme_gallery {

// Paints the theme straight onto one widget, from top to bottom: a grid of colour swatches, then a
// line of text for each style shown, then three icon glyphs. Each paint reads the theme again and
// works out positions from the current width, so nothing is stored between paints. The height used
// by one block sets where the next begins.
class ThemeGallery : public QWidget {
public:
    explicit ThemeGallery(qv::ViewContext& ctx) : ctx_(ctx) {
        // The roles' names and values, each in its swatch, which may cut the longest.
        qv::declareSampleData(this);
        qv::declareElidingOnPurpose(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const qv::Theme& t = ctx_.theme();
        p.fillRect(rect(), t.color(qv::SchemeRole::surface));
        // At least one column, or a widget narrower than 200 would divide by zero below. A width
        // of 900 gives four columns of 225.
        const int cols = std::max(1, width() / 200);
        const int cell = width() / cols;
        int i = 0;
        for (int r = 0; r < qv::kSchemeRoleCount; ++r, ++i) {
            const auto role = qv::SchemeRole(r);
            // Roles fill the grid row by row. With four columns, role 5 lands in column 1 of row
            // 1, so its top is 1 * 28 + 4 = 32.
            const QRect box((i % cols) * cell + 4, (i / cols) * 28 + 4, cell - 8, 24);
            p.fillRect(box, t.color(role));
            p.setPen(t.color(role).lightnessF() > 0.6 ? QColor(Qt::black) : QColor(Qt::white));
            p.setFont(t.font(qv::TextStyle::labelSmall));
            p.drawText(box.adjusted(6, 0, 0, 0), Qt::AlignVCenter,
                       qv::SchemeRoles::roleName(role) + QLatin1Char(' ') + qv::hexText(t.color(role)));
        }
        // Rounds the row count up so that a part-filled last row is cleared too: ten roles in four
        // columns take three rows, and the text starts from 100.
        int y = ((qv::kSchemeRoleCount + cols - 1) / cols) * 28 + 16;
        static const char* names[] = {"displayLarge",   "displayMedium", "displaySmall", "headlineLarge",
                                      "headlineMedium", "headlineSmall", "titleLarge",   "titleMedium",
                                      "titleSmall",     "bodyLarge",     "bodyMedium",   "bodySmall",
                                      "labelLarge",     "labelMedium",   "labelSmall"};
        // Starts at titleLarge, leaving out the six display and headline names. The style's number
        // is also the index into names, so the two must keep the same order.
        for (int s = 6; s < qv::kTextStyleCount; ++s) {
            p.setFont(t.font(qv::TextStyle(s)));
            p.setPen(t.color(qv::SchemeRole::onSurface));
            // drawText at a point takes the baseline, not the top, hence the line height added to
            // y.
            p.drawText(QPoint(12, y + int(t.lineHeight(qv::TextStyle(s)))),
                       QString::fromLatin1(names[s]) + QStringLiteral(" Quorvel 代理 プロキシ Прокси 🚀"));
            y += int(t.lineHeight(qv::TextStyle(s))) + 14;
        }
        p.setFont(qv::Theme::iconFont(t.ap(28)));
        p.setPen(t.color(qv::SchemeRole::primary));
        p.drawText(QPoint(12, y + 28), QString(QChar(0xe88a)) + QChar(0xe8b8) + QChar(0xe1b1));
    }

private:
    qv::ViewContext& ctx_;
};

qv::ScreenRegistration reg(QStringLiteral("theme_roles"),
                           [](qv::ScreenFrame& f) { return new ThemeGallery(f.ctx); });

} // namespace theme_gallery
