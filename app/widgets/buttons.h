#pragma once

// The painted buttons and chips: text buttons in four looks (filled, tonal, outlined, text), icon buttons,
// the chip CommonChip, and the two compact scopes CommonMinFilledButtonTheme and CommonMinIconButtonTheme
// that make the buttons below them small.

#include "enum/enum.h"

#include <QAbstractButton>
#include <QColor>

#include <optional>

namespace qv {

class ViewContext;
enum class SchemeRole;

class CommonButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { filled, tonal, outlined, text };
    CommonButton(ViewContext& ctx, Kind kind, QString label = {}, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    // An icon glyph before the label; empty for none.
    void setIconGlyph(const QString& glyph);
    // A small progress ring in the icon's place, instead of the glyph, while busy.
    void setBusy(bool busy);
    bool isBusy() const { return ring_ != nullptr && !ring_->isHidden(); }
    // A danger look: the error colours instead of the primary ones.
    void setDanger(bool danger);
    // The label colour of an outlined or text button that stands on a coloured container rather than the
    // surface (the container's "on" role), where the primary colour would not read.
    void setContentRole(SchemeRole role);
    // Small padding (8 at the sides, none above and below) and compact density; set by
    // CommonMinFilledButtonTheme for filled buttons, or by hand.
    void setCompact(bool compact);
    bool isCompact() const { return compact_; }

    QColor background() const;
    QColor foreground() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool hasIcon() const { return !glyph_.isEmpty() || isBusy(); }
    ViewContext& ctx_;
    Kind kind_;
    QString glyph_;
    QWidget* ring_ = nullptr;
    bool compact_ = false;
    bool compactByHand_ = false;
    bool danger_ = false;
    std::optional<SchemeRole> contentRole_;
};

class CommonIconButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { standard, filled, tonal, outlined };
    CommonIconButton(ViewContext& ctx, Kind kind, QString glyph, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    void setGlyph(const QString& glyph);
    const QString& glyph() const { return glyph_; }
    // Icon size; none gives 24, or 20 (ap) under CommonMinIconButtonTheme.
    void setIconPixelSize(qreal size);
    void setIconColor(const QColor& color);
    // The glyph drawn as its outline only (an unselected look of a filled glyph).
    void setGlyphOutlined(bool outlined);
    bool isGlyphOutlined() const { return outlined_; }
    // Padding 4 at the sides, compact density and the smaller icon; set by CommonMinIconButtonTheme.
    void setCompact(bool compact);
    bool isCompact() const { return compact_; }
    qreal iconPixelSize() const;
    QColor foreground() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;

private:
    ViewContext& ctx_;
    Kind kind_;
    QString glyph_;
    qreal iconSize_ = 0;
    QColor iconColor_;
    bool outlined_ = false;
    bool compact_ = false;
    bool compactByHand_ = false;
};

// A chip: an avatar icon and a label; an action chip runs its action when pressed, a delete chip when its
// delete mark is pressed.
class CommonChip : public QAbstractButton {
    Q_OBJECT
public:
    CommonChip(ViewContext& ctx, QString label, ChipType type = ChipType::action, QWidget* parent = nullptr);

    ChipType type() const { return type_; }
    void setAvatar(const QString& glyph);
    void setLabel(const QString& label);
    const QString& label() const { return label_; }
    void setOnPressed(std::function<void()> onPressed);
    // The delete mark (delete chips only), in the chip's own coordinates.
    QRect deleteMarkRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    bool hitButton(const QPoint& pos) const override;

private:
    ViewContext& ctx_;
    QString label_;
    QString avatar_;
    ChipType type_;
    std::function<void()> onPressed_;
};

// Scopes holding one child: filled buttons below the first are compact, icon buttons below the second.
class CommonMinFilledButtonTheme : public QWidget {
    Q_OBJECT
public:
    explicit CommonMinFilledButtonTheme(QWidget* child, QWidget* parent = nullptr);
};

class CommonMinIconButtonTheme : public QWidget {
    Q_OBJECT
public:
    explicit CommonMinIconButtonTheme(QWidget* child, QWidget* parent = nullptr);
};

} // namespace qv
