#pragma once

// The "Theme" page: the theme mode, the primary colour with its list and scheme variant, pure black and the
// text scale. Every control writes one field of the theme settings; the theme manager applies them to the
// open window at once.

#include <QWidget>

class QLabel;
class QSlider;

namespace qv {

class ListItem;
class SettingInfoCard;
class ThemeColorSection;
class ViewContext;

// The text scale as the page shows it: the scale times 100, rounded, and "%".
QString themeScalePercent(double scale);

class ThemeView : public QWidget {
    Q_OBJECT
public:
    explicit ThemeView(ViewContext& ctx, QWidget* parent = nullptr);
    // The mode cards in order: auto, light, dark.
    QList<SettingInfoCard*> modeCards() const { return modes_; }
    ThemeColorSection* colors() const { return colors_; }
    ListItem* pureBlackRow() const { return pureBlack_; }
    ListItem* textScaleRow() const { return textScale_; }
    QSlider* scaleSlider() const { return slider_; }
    QLabel* scaleLabel() const { return percent_; }

    // The slider's range, in thousandths of the scale.
    static constexpr int kScaleMin = 800;
    static constexpr int kScaleMax = 1400;

private:
    QList<SettingInfoCard*> modes_;
    ThemeColorSection* colors_ = nullptr;
    ListItem* pureBlack_ = nullptr;
    ListItem* textScale_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* percent_ = nullptr;
};

} // namespace qv
