#pragma once

// The theme colour section of the theme page: a header with the scheme button and the reset button (or
// "Cancel" in delete mode) over a grid of scheme tiles: the colourless one, one per listed colour and the add
// tile. A tap chooses a tile's colour, a long press marks a colour for deletion. And the palette dialog that
// adds a colour.

#include "widgets/dialog.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QTimer;

namespace qv {

class ColorSchemeBox;
class CommonButton;
class CommonIconButton;
class InfoHeader;
class Palette;
class ViewContext;
struct ThemeProps;

// The columns of the colour grid at a width: width / 96 rounded up, at least 3; and the side of a tile with
// 16 between neighbours.
int themeColorColumns(qreal width);
qreal themeColorTileSide(qreal width);

// Whether the colours, the primary colour and the scheme variant are the defaults (no reset offered).
bool isDefaultThemeColors(const ThemeProps& theme);

// "Palette": the colour picker, starting at opaque black, and a button in the picked colour's scheme that
// shows its hex text; confirm closes with the colour as 32-bit ARGB.
class PaletteDialog : public CommonDialog {
    Q_OBJECT
public:
    explicit PaletteDialog(ViewContext& ctx);
    Palette* palette() const { return palette_; }
    QString hexText() const;
    void confirm();
    static QCoro::Task<std::optional<qint64>> open(ViewContext& ctx);

    // The picker starts opaque, so that every colour picked from it is opaque too.
    static constexpr QRgb kStartColor = 0xFF000000;

private:
    Palette* palette_;
    CommonButton* hex_;
};

class ThemeColorSection : public QWidget {
    Q_OBJECT
public:
    explicit ThemeColorSection(ViewContext& ctx, QWidget* parent = nullptr);

    // The tiles in grid order: the colourless one first, then the listed colours (the add tile is apart).
    QList<ColorSchemeBox*> tiles() const { return tiles_; }
    QWidget* addTile() const { return add_; }
    CommonButton* schemeButton() const { return scheme_; }
    CommonIconButton* resetButton() const { return reset_; }
    CommonButton* cancelButton() const { return cancel_; }
    CommonIconButton* deleteButton() const { return delete_; }
    int columns() const { return columns_; }

    bool deleteMode() const { return marked_.has_value(); }
    std::optional<qint64> marked() const { return marked_; }
    void leaveDeleteMode();

    // A tap writes the tile's colour (none for the colourless tile) and leaves delete mode; a long press on a
    // colour marks it.
    void tapTile(std::optional<qint64> color);
    void longPressTile(std::optional<qint64> color);

    QCoro::Task<void> changeSchemeVariant();
    QCoro::Task<void> add();
    QCoro::Task<void> deleteMarked();
    QCoro::Task<void> reset();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void rebuild();
    void showActions();
    void placeTiles();
    int gridTop() const;
    void write(std::function<void(ThemeProps&)> change);

    ViewContext& ctx_;
    InfoHeader* header_;
    CommonButton* scheme_;
    CommonIconButton* reset_;
    CommonButton* cancel_;
    QList<ColorSchemeBox*> tiles_;
    QWidget* add_;
    CommonIconButton* delete_;
    std::optional<qint64> marked_;
    QList<qint64> shownColors_;
    int columns_ = 3;
    QPointer<QWidget> pressed_;
    bool longPressed_ = false;
    QTimer* hold_;
};

} // namespace qv
