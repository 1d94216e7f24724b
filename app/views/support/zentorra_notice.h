#pragma once

// The service's announcements: the page that lists them (pushed, or as the notice panel of the wide layout),
// and for the screens beside it the unread flag that the sidebar and the tools hub badge from.

#include "widgets/keyed_list_model.h"
#include "widgets/loaded_list_page.h"
#include "widgets/view_context.h"
#include "zentorra/support/support_port.h"
#include "zentorra/support/zentorra_notice_unread.h"
#include "zentorra/support/zentorra_support.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace qv {

class AppBar;
class CommonIconButton;
class ViewContext;

// A notice's text longer than this gets a "Read more" button.
inline constexpr qsizetype kZentorraNoticeShortText = 120;

// The announcement's HTML as plain text: line breaks for <br> and closing block tags, "• " for list items,
// other tags dropped, the six entities replaced ("&amp;" before "&lt;"), at most one empty line in a row.
QString zentorraHtmlToText(const QString& html);
// The local date "Y-MM-DD" of epoch seconds; empty for none or 0.
QString zentorraNoticeDate(std::optional<qint64> seconds);

// A notice as the page lists it: the record and whether its full text shows.
struct ZentorraNoticeRow {
    ZentorraNotice notice;
    bool expanded = false;
    bool operator==(const ZentorraNoticeRow&) const = default;
};

// One notice painted on its flat card: the campaign icon and the title, the date, the tags, at most four
// lines of its text (all when expanded) and, for a text above 120 characters, Read more or Collapse.
class NoticeRowPainter : public RowPainter {
    Q_OBJECT
public:
    NoticeRowPainter(ViewContext& ctx, std::function<void(qint64)> onToggle)
        : ctx_(ctx), onToggle_(std::move(onToggle)) {}
    int rowHeight(const QModelIndex& index, int width) const override;
    void paintRow(QPainter& p, const QRect& rect, const QModelIndex& index) const override;
    bool press(const QModelIndex& index, const QRect& rect, QPoint pos) override;
    // The Read more / Collapse button of the row in rect; empty without one.
    QRect moreRect(const QModelIndex& index, const QRect& rect) const;

private:
    struct Layout;
    Layout layout(const ZentorraNoticeRow& row, const QRect& rect, bool first, bool last) const;
    ViewContext& ctx_;
    std::function<void(qint64)> onToggle_;
};

class ZentorraNoticePage : public LoadedListPage {
    Q_OBJECT
public:
    explicit ZentorraNoticePage(ViewContext& ctx, QWidget* parent = nullptr);

    const QList<ZentorraNotice>& notices() const { return notices_; }
    const QSet<qint64>& expanded() const { return expanded_; }
    const std::optional<Failure>& failure() const { return failure_; }
    RecordListView* list() const { return list_; }
    // The Read more / Collapse button of a row, in the list's viewport; empty without one.
    QRect moreRect(int row) const;
    void toggle(qint64 id);

    QCoro::Task<void> load();

private:
    void render();
    void applyRows();

    std::optional<QString> error_; // signed out
    std::optional<Failure> failure_;
    QList<ZentorraNotice> notices_;
    QSet<qint64> expanded_;
    KeyedListModel<ZentorraNoticeRow>* model_;
    NoticeRowPainter* painter_;
    RecordListView* list_;
};

} // namespace qv
