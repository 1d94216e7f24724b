// The colour picker and the scheme tiles of the theme settings: a row of tiles (the colourless one first, one
// selected) above the hue ring and saturation-value square at the size of the colour dialog, and a larger
// one.

#include "widgets/color_palette.h"
#include "widgets/screen_gallery.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace color_palette_gallery {

QWidget* build(qv::ScreenFrame& f) {
    auto* page = new QWidget(f.window);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(24);
    auto* tiles = new QGridLayout;
    tiles->setSpacing(12);
    const std::optional<QRgb> colors[] = {std::nullopt, 0xFF7C5CF6, 0xFF1E88E5, 0xFF43A047, 0xFFE53935};
    int i = 0;
    for (const auto& c : colors) {
        auto* tile = new qv::ColorSchemeBox(f.ctx, c, page);
        tile->setFixedSize(88, 88);
        tile->setSelected(i == 1);
        tiles->addWidget(tile, i / 4, i % 4);
        ++i;
    }
    auto* row = new QHBoxLayout;
    row->addLayout(tiles);
    row->addStretch();
    column->addLayout(row);
    auto* picker = new qv::Palette(f.ctx, QColor(0x1E, 0x88, 0xE5), page);
    picker->setFixedSize(picker->sizeHint());
    auto* wide = new qv::Palette(f.ctx, QColor(0xE5, 0x39, 0x35, 0x80), page);
    wide->setMinimumSize(120, 120);
    // Side by side where the window is wide enough, else one above the other.
    auto* pickers =
        new QBoxLayout(f.window->width() > 600 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    pickers->setSpacing(24);
    pickers->addWidget(picker, 0, Qt::AlignTop | Qt::AlignLeft);
    pickers->addWidget(wide, 1);
    column->addLayout(pickers, 1);
    return page;
}

qv::ScreenRegistration reg(QStringLiteral("color_palette"), build);

} // namespace color_palette_gallery
