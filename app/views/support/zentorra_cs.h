#pragma once

// Customer service: the service's live-chat page shown in the window (ZentorraCsPanel), with a 10 s load
// limit per customer-service host and a fall-over to the next, the support page that keeps its panel for a
// while after it is left, and the one entry point other screens use (ZentorraCsPanel::open). Only the
// customer-service hosts are loaded in the panel; a page asks the client for three things only: close the
// panel, open the feedback sheet, open an https address in the default browser.

#include "base/clock.h"
#include "base/state.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;

namespace qv {

class CommonButton;
class ViewContext;

// Each increment asks every live panel to load again from its first host.
class ZentorraCsReloadTick : public AutoDisposeNotifierMixin<int> {
public:
    int build() override { return 0; }
    void bump() { setValue(value() + 1); }
};
extern const NotifierProvider<ZentorraCsReloadTick> zentorraCsReloadTickProvider;

// The page address on host `index` (clamped) of hosts, its query replaced by "embed", "email" (when not
// empty) and "app_version" (when not empty), in that order.
QUrl zentorraCsUri(const QStringList& hosts, const QString& email, bool embed, int index,
                   const QString& appVersion);

// What the page may ask: "close", "feedback", or "open:" with an https address; anything else is none.
struct ZentorraCsMessage {
    enum class Kind { close, feedback, open };
    Kind kind;
    QUrl url; // for open
};
std::optional<ZentorraCsMessage> zentorraCsMessage(const QString& text);

// The embedded browser as the panel drives it: the page program in the window, or a test's own.
class ZentorraCsBrowser : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QWidget* widget() = 0;
    // Creates the view; ready() once it can load, failed() when it cannot be made or, after ready(), when
    // it died (load() then starts it again).
    virtual void start() = 0;
    virtual void load(const QUrl& url) = 0;

signals:
    void ready();
    void loaded();                       // a navigation completed
    void loadFailed(const QString& why); // not for a navigation the page cancelled itself
    void message(const QString& text, const QUrl& pageUrl);
    void openRequested(const QUrl& url); // a navigation off the customer-service hosts, refused
    void failed(const QString& why);
};
using ZentorraCsBrowserFactory = std::function<ZentorraCsBrowser*(const QStringList& hosts, QWidget* parent)>;
// Replaces how panels make their browser (none: the page program); for tests.
void setZentorraCsBrowserFactory(ZentorraCsBrowserFactory factory);

class ZentorraCsPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kLoadLimitMs = 10'000;
    static constexpr qint64 kRevealDelayMs = 300;

    // hosts: the customer-service pages in fall-over order (none: the support port's, none without one).
    explicit ZentorraCsPanel(ViewContext& ctx, QWidget* parent = nullptr,
                             std::optional<QStringList> hosts = std::nullopt);
    ~ZentorraCsPanel() override;

    bool ready() const { return ready_; }
    bool unavailable() const { return unavailable_; }
    bool loading() const { return loading_; }
    bool allFailed() const { return allFailed_; }
    int hostIndex() const { return hostIndex_; }
    const QStringList& hosts() const { return hosts_; }
    ZentorraCsBrowser* browser() const { return browser_; }

    void reloadFromFirst();
    void launchExternal();
    void handleMessage(const QString& text, const QUrl& pageUrl);

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    void initBrowser();
    void loadCurrent();
    void onLoaded();
    void onError(const QString& reason);
    void nextHost(const QString& reason);
    void onBrowserFailed();
    void applyView();

    ViewContext& ctx_;
    QStringList hosts_;
    QPointer<ZentorraCsBrowser> browser_;
    bool started_ = false;
    bool ready_ = false;
    bool unavailable_ = false;
    int hostIndex_ = 0;
    bool loading_ = true;
    bool allFailed_ = false;
    Timer loadTimer_;
    Timer revealTimer_;
    quint64 loadSeq_ = 0;
    QStackedLayout* stack_;
    QWidget* spinner_;
    QWidget* cover_;
    QWidget* failure_;
    QWidget* unavailableView_;
    std::vector<Subscription> watching_;
};

// The opener of routes::kCustomerService (views/support/support_screens.cpp): reloads the panel already in
// view, else selects the support page, else lays the panel over the content (wide) or pushes a page that
// holds one (narrow).
void openZentorraCs(ViewContext& ctx);

// The body of the support page: holds a panel while the page is in view or the keep-alive says so.
class ZentorraCsKeepAliveHost : public QWidget {
    Q_OBJECT
public:
    explicit ZentorraCsKeepAliveHost(ViewContext& ctx, QWidget* parent = nullptr);
    ZentorraCsPanel* panel() const { return panel_; }

private:
    void sync();
    ViewContext& ctx_;
    QPointer<ZentorraCsPanel> panel_;
    std::vector<Subscription> watching_;
};

// The navigation's support page: "Live chat" with a reload action over the keep-alive host.
class ZentorraSupportPage : public QWidget {
    Q_OBJECT
public:
    explicit ZentorraSupportPage(ViewContext& ctx, QWidget* parent = nullptr);
    ZentorraCsKeepAliveHost* host() const { return host_; }

private:
    ZentorraCsKeepAliveHost* host_;
};

} // namespace qv
