#pragma once

// The avatar picker of the account card: a bottom sheet with the twelve avatars four to a row, the current
// one ringed; a tap chooses one and closes the sheet.

#include <QAbstractButton>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

namespace qv {

class ViewContext;
class ZentorraAvatarImage;

// Opens the picker; completes when it closes.
QCoro::Task<void> showZentorraAvatarPicker(ViewContext& ctx);

// One avatar of the grid: the picture at the cell's width in a circle, ringed in the primary colour when
// it is the current one.
class ZentorraAvatarCell : public QAbstractButton {
    Q_OBJECT
public:
    ZentorraAvatarCell(ViewContext& ctx, QString id, bool current, QWidget* parent = nullptr);
    const QString& avatarId() const { return id_; }
    bool isCurrent() const { return current_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return w; }
    QSize sizeHint() const override { return {72, 72}; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    ViewContext& ctx_;
    QString id_;
    bool current_;
    ZentorraAvatarImage* image_;
};

class ZentorraAvatarPicker : public QWidget {
    Q_OBJECT
public:
    explicit ZentorraAvatarPicker(ViewContext& ctx, QWidget* parent = nullptr);
    const QList<ZentorraAvatarCell*>& cells() const { return cells_; }

private:
    ViewContext& ctx_;
    QList<ZentorraAvatarCell*> cells_;
};

} // namespace qv
