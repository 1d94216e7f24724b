#pragma once

// Radios and the group they belong to.

#include <QAbstractButton>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace qv {

class ViewContext;

// The group a radio belongs to: its current value and what choosing one does. It lives on a container and
// the radios below it follow it.
class RadioGroup : public QObject {
    Q_OBJECT
public:
    static RadioGroup* attach(QWidget* container, QVariant value,
                              std::function<void(std::optional<QVariant>)> onChanged);
    static RadioGroup* of(const QWidget* w);
    const QVariant& value() const { return value_; }
    void setValue(const QVariant& value);
    void choose(const std::optional<QVariant>& value);

signals:
    void valueChanged();

private:
    RadioGroup(QWidget* container, QVariant value, std::function<void(std::optional<QVariant>)> onChanged);
    QVariant value_;
    std::function<void(std::optional<QVariant>)> onChanged_;
};
// A radio's mark centred on c: a 2 px ring of radius 9 in colour, filled at radius 5 when on.
void paintRadioMark(QPainter& p, QPointF c, const QColor& colour, bool on);

// A radio of its group: selected when the group's value is its own; choosing the selected one again clears
// the choice (toggleable).
class Radio : public QAbstractButton {
    Q_OBJECT
public:
    Radio(ViewContext& ctx, QVariant value, QWidget* parent = nullptr);
    bool isSelected() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    ViewContext& ctx_;
    QVariant value_;
    QPointer<RadioGroup> group_;
};

} // namespace qv
