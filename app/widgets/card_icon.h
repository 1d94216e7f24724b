#pragma once

// An icon glyph in the icon colour of the card it lies in.

#include <QString>
#include <QWidget>

namespace qv {

class ViewContext;

// An icon glyph at a size, in the icon colour of the card it lies in (on-surface variant outside a card).
class CardIcon : public QWidget {
    Q_OBJECT
public:
    CardIcon(ViewContext& ctx, QString glyph, qreal size = 20, QWidget* parent = nullptr);
    void setGlyph(const QString& glyph);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    ViewContext& ctx_;
    QString glyph_;
    qreal size_;
};

} // namespace qv
