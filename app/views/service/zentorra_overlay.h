#pragma once

// The service panels laid over the content area of the wide layout: which one is open (ContentOverlay), the
// marker that lets a panel close itself, the title bar of the service pages, and the keep-alive of the
// customer-service panel for 900 s after its page was left.

#include "base/clock.h"
#include "base/state.h"
#include "enum/enum.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;
class QWidget;

namespace qv {

class AppBar;
class CommonIconButton;
class LoadedListPage;
class ViewContext;

class ContentOverlayNotifier : public AutoDisposeNotifierMixin<ContentOverlay> {
public:
    ContentOverlay build() override { return ContentOverlay::none; }
    void close() { setValue(ContentOverlay::none); }
};
extern const NotifierProvider<ContentOverlayNotifier> contentOverlayProvider;

// Put on an overlay panel; the panel's widgets find it above them and close the overlay through it.
class ContentOverlayScope : public QObject {
    Q_OBJECT
public:
    static ContentOverlayScope* attach(QWidget* panel, std::function<void()> onClose);
    // The nearest scope on w or above it, or none.
    static ContentOverlayScope* of(const QWidget* w);
    const std::function<void()>& onClose() const { return onClose_; }
    // A new close action; the panel below stays as it is.
    void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }

private:
    ContentOverlayScope(QWidget* panel, std::function<void()> onClose);
    std::function<void()> onClose_;
};

// The title bar of a service page: a back button 4 from the left edge, the title right after it and the
// actions at the end. Back goes back on the page's navigator when it can, else closes the overlay the page is
// shown in, else does nothing.
AppBar* zoxAppBar(ViewContext& ctx, QWidget* page, const QString& title, const QList<QWidget*>& actions = {});

// The service's page of the loaded-list kit: its title bar is zoxAppBar with the page's refresh button; the
// title follows the language.
void zoxLoadedPage(ViewContext& ctx, LoadedListPage* page, std::function<QString()> title);

// True while the customer-service panel of the support page is kept built.
class CsAliveNotifier : public AutoDisposeNotifierMixin<bool> {
public:
    static constexpr qint64 kKeepAliveMs = 900'000;
    bool build() override;
    void destroy();
    bool timerRunning() const { return timer_ && timer_->isActive(); }

private:
    bool visibleNow();
    void sync();
    std::unique_ptr<Timer> timer_;
    std::optional<QString> token_;
};
extern const NotifierProvider<CsAliveNotifier> csAliveProvider;

} // namespace qv
