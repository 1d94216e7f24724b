#pragma once

// The floating button of a page, whose label folds away while the page's content scrolls towards its end.

#include <QAbstractButton>
#include <QPainter>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>

namespace qv {

class CommonScaffold;
class ViewContext;

// An extended floating action button whose label folds away while its scaffold's content scrolls towards
// its end; the icon and the action stay.
class CommonFloatingActionButton : public QAbstractButton {
    Q_OBJECT
public:
    CommonFloatingActionButton(ViewContext& ctx, QString glyph, QString label, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    bool isExtended() const { return extended_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    // The button's face, at the painter's opacity and transform (a subclass that scales or fades it).
    void paintFace(QPainter& p);

private:
    void follow(bool extended);
    ViewContext& ctx_;
    QString glyph_;
    QString label_;
    bool extended_ = true;
    QPointer<CommonScaffold> scaffold_;
    QVariantAnimation size_;    // 0 collapsed .. 1 extended, ease-out-back
    QVariantAnimation opacity_; // of the label, 0.4 .. 1
};

} // namespace qv
