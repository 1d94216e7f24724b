#pragma once

// Section headers and the builders that put rows under them in a scrolling list.

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QScrollArea;

namespace qv {

class ViewContext;

// A section title with an optional subtitle and actions at the right.
class ListHeader : public QWidget {
    Q_OBJECT
public:
    ListHeader(ViewContext& ctx, QString title, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    void setSubTitle(const QString& subTitle);
    void setActions(const QList<QWidget*>& actions);
    void setPadding(const QMargins& padding);
    QSize sizeHint() const override;
    // The subtitle wraps in the width the actions leave.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void relayout();
    // The width of the title column in a header w wide.
    int textWidth(int w) const;
    int subTitleHeight(int textWidth) const;
    ViewContext& ctx_;
    QString title_, subTitle_;
    QList<QPointer<QWidget>> actions_;
    std::optional<QMargins> padding_;
};

// The padding of section headers.
QMargins listHeaderPadding(const ViewContext& ctx);

// Rows under a header: the header (when there are rows and a title), then the rows with a zero-height
// divider between neighbours when separated.
QList<QWidget*> generateSection(ViewContext& ctx, const QList<QWidget*>& items, bool isFirst = false,
                                bool separated = true, std::optional<QString> title = std::nullopt);
// A scrolling list of exactly these widgets with 16 of space below the last.
QScrollArea* generateListView(const QList<QWidget*>& items);

} // namespace qv
