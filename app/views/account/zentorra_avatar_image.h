#pragma once

// An account avatar in a circle of the given size, the picture scaled to cover it; a picture that cannot be
// loaded shows a person icon on the primary container.

#include <QWidget>

class QSvgRenderer;

namespace qv {

class ViewContext;

class ZentorraAvatarImage : public QWidget {
    Q_OBJECT
public:
    ZentorraAvatarImage(ViewContext& ctx, QString id, int size, QWidget* parent = nullptr);

    void setAvatarId(const QString& id);
    // A new side of the square.
    void setAvatarSize(int size);
    const QString& avatarId() const { return id_; }
    // Whether the picture loaded (else the person icon shows).
    bool hasPicture() const;

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    ViewContext& ctx_;
    QString id_;
    int size_;
    QSvgRenderer* svg_ = nullptr;
};

} // namespace qv
