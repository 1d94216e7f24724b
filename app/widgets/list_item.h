#pragma once

// The settings row of every settings screen: a title, a subtitle, leading and trailing widgets, and the
// delegate that decides what a tap does (list_delegates.h).

#include "widgets/list_delegates.h"

#include <QCoroTask>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

namespace qv {

class ViewContext;
enum class SchemeRole;

class ListItem : public QWidget {
    Q_OBJECT
public:
    explicit ListItem(ViewContext& ctx, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }
    void setSubtitle(const QString& subtitle);
    // A title or subtitle widget in place of the text.
    void setTitleWidget(QWidget* w);
    void setSubtitleWidget(QWidget* w);
    void setLeading(QWidget* w);
    void setTrailing(QWidget* w);
    void setPadding(const QMargins& padding);
    // Vertical placement of leading and trailing (centred by default).
    void setTileTitleAlignment(Qt::Alignment a);
    void setHorizontalTitleGap(int gap);
    void setMinVerticalPadding(int padding);
    void setMinTileHeight(int height);
    void setOnTap(std::function<void()> onTap);
    // The row's own hover and press tint (off on cards, which show their own).
    void setHighlight(bool highlight);
    // The colour role of the title text (on-surface by default; the error colour for a destructive row).
    void setTitleRole(SchemeRole role);
    // Decides the row's tap, leading and trailing.
    void setDelegate(ListDelegate delegate);
    const ListDelegate& delegate() const { return delegate_; }

    // What a tap on the row does.
    void tap();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void applyDelegate();
    void relayout();
    QMargins padding() const;
    int textHeight(int textWidth) const;
    QRect textRect() const;

    ViewContext& ctx_;
    QString title_, subtitle_;
    QPointer<QWidget> titleWidget_, subtitleWidget_;
    QPointer<QWidget> leading_, trailing_;
    QPointer<QWidget> delegateLeading_, delegateTrailing_;
    std::optional<QMargins> padding_;
    Qt::Alignment tileAlignment_ = Qt::AlignVCenter;
    int titleGap_ = 16;
    int minVerticalPadding_ = 12;
    int minTileHeight_ = 0;
    std::function<void()> onTap_;
    ListDelegate delegate_;
    bool pressed_ = false;
    bool hovered_ = false;
    bool highlight_ = true;
    std::optional<SchemeRole> titleRole_;
};

// Chooses one option: a dialog of radio rows, closing with the chosen option.
class OptionsDialogContent;
QCoro::Task<std::optional<QVariant>> showOptionsDialog(ViewContext& ctx, QString title,
                                                       QList<QVariant> options, QVariant value,
                                                       std::function<QString(const QVariant&)> textBuilder);

} // namespace qv
