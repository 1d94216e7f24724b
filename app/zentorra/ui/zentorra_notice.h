#pragma once
// Layer: gui.

// The service's announcements: the page that lists them (pushed, or as the notice panel of the wide layout)
// and the unread flag that the sidebar and the tools hub badge from. A notice is unread while its id is above
// the seen marker, which only ever rises; the flag is checked every 1800 s while somebody is signed in.

#include "common/clock.h"
#include "common/state.h"
#include "zentorra/zentorra_support.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace qv {

class AppBar;
class CommonIconButton;
class ViewContext;

inline constexpr char kZentorraNoticeSeenKey[] = "zentorra_notice_seen_id";
// A notice's text longer than this gets a "Read more" button.
inline constexpr qsizetype kZentorraNoticeShortText = 120;

// The announcement's HTML as plain text: line breaks for <br> and closing block tags, "• " for list items,
// other tags dropped, the six entities replaced ("&amp;" before "&lt;"), at most one empty line in a row.
QString zentorraHtmlToText(const QString& html);
// The local date "Y-MM-DD" of epoch seconds; empty for none or 0.
QString zentorraNoticeDate(std::optional<qint64> seconds);

class ZentorraNoticeUnreadNotifier : public AutoDisposeNotifierMixin<bool> {
public:
    static constexpr qint64 kCheckMs = 1'800'000;
    static constexpr qint64 kSeenAgeSecs = 604'800; // what is older counts as seen on the first check
    bool build() override;
    // Clears the flag and raises the seen marker to the highest id of notices.
    void markSeen(const QList<ZentorraNotice>& notices);
    QCoro::Task<void> check(QString token);
    bool checking() const { return timer_ && timer_->isActive(); }

private:
    void restart(const std::optional<QString>& token);
    std::unique_ptr<Timer> timer_;
    std::optional<QString> token_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
extern const NotifierProvider<ZentorraNoticeUnreadNotifier> zentorraNoticeUnreadProvider;

class ZentorraNoticePage : public QWidget {
    Q_OBJECT
public:
    explicit ZentorraNoticePage(ViewContext& ctx, QWidget* parent = nullptr);
    static void open(ViewContext& ctx, QWidget* from);

    bool loading() const { return loading_; }
    const QList<ZentorraNotice>& notices() const { return notices_; }
    const QSet<qint64>& expanded() const { return expanded_; }
    CommonIconButton* refreshButton() const { return refresh_; }
    void toggle(qint64 id);

    QCoro::Task<void> load();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void render();

    ViewContext& ctx_;
    bool loading_ = true;
    std::optional<QString> error_;
    QList<ZentorraNotice> notices_;
    QSet<qint64> expanded_;
    AppBar* bar_;
    CommonIconButton* refresh_;
    QVBoxLayout* bodyBox_;
};

} // namespace qv
