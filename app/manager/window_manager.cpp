#include "manager/window_manager.h"

#include "color/dynamic_color.h"
#include "manager/window_sight.h"
#include "models/print.h"
#include "providers/state/config_state.h"
#include "widgets/motion.h"
#include "widgets/view_context.h"

#include <QBackingStore>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPixmapCache>
#include <QScreen>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QWindow>
#include <QWindowStateChangeEvent>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <QFile>

#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#ifndef MADV_PAGEOUT
#define MADV_PAGEOUT 21
#endif
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace qv {

namespace {

// The pages of the program, its libraries and fonts that the hidden window does not touch go back to the
// system's file cache (they are read from there again, without the disk, once it shows); pages the process
// wrote to stay where they are. Windows trims the whole working set, as it does for a minimised window.
void windowManagerTrimWorkingSet() {
#if defined(__linux__)
    // Read a line at a time: the whole text is a megabyte or more, which would stay in the heap afterwards.
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) return;
    unsigned long long start = 0, end = 0;
    bool candidate = false;
    const auto flush = [&] {
        if (candidate && end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_PAGEOUT);
        candidate = false;
    };
    char line[512];
    bool whole = true; // the last read ended its line
    for (qint64 n; (n = smaps.readLine(line, sizeof line)) > 0;) {
        const bool continued = !whole;
        whole = line[n - 1] == '\n';
        if (continued) continue; // the rest of a long path
        unsigned long long from = 0, to = 0, inode = 0;
        char perms[5] = {};
        int path = 0;
        if (std::sscanf(line, "%llx-%llx %4s %*s %*s %llu %n", &from, &to, perms, &inode, &path) == 4) {
            // A mapping's first line: range, permissions, offset, device, inode, path.
            flush();
            start = from;
            end = to;
            candidate =
                std::strlen(perms) == 4 && perms[1] != 'w' && inode != 0 && path > 0 && line[path] == '/';
        } else if (candidate && std::strncmp(line, "Anonymous:", 10) == 0) {
            // Pages written before they were made read-only (relocations) would go to swap: not these.
            unsigned long long kb = 1;
            candidate = std::sscanf(line + 10, "%llu", &kb) == 1 && kb == 0;
        }
    }
    flush();
#elif defined(Q_OS_WIN)
    ::SetProcessWorkingSetSize(::GetCurrentProcess(), SIZE_T(-1), SIZE_T(-1));
#endif
}

} // namespace

WindowManager::WindowManager(ViewContext& ctx, QWidget* window, Hooks hooks, QObject* parent)
    : QObject(parent), ctx_(ctx), window_(window), hooks_(std::move(hooks)) {
    window_->installEventFilter(this);
    WindowExtManager::instance().addListener(this);
    sight_ = new WindowSight(ctx_.render(), window_, this);
    // A window that the window manager unmapped without minimising it is out of sight as a minimised one.
    connect(sight_, &WindowSight::unmappedChanged, this, [this](bool unmapped) {
        if (unmapped) {
            commonPrint().log(QStringLiteral("unmapped"));
            Render(ctx_.render()).pause();
        } else if (window_ && window_->isVisible() && !window_->isMinimized()) {
            Render(ctx_.render()).resume();
        }
    });
    // Once drawing has paused behind a window out of sight (hidden, minimised or unmapped), what a shown
    // window rebuilds goes: the pages out of view, the colour engine, the pictures cached for painting and
    // the window's own, the heap they leave (the allocator keeps it otherwise) and the program's untouched
    // file pages.
    connect(&ctx_.render(), &RenderGate::activeChanged, this, [this](bool active) {
        if (!window_) return;
        if (active) {
            // A picture let go below is painted anew at the window's size, also where no exposure asks for
            // it.
            if (const QBackingStore* store = window_->backingStore();
                store && store->size() != window_->size())
                window_->update();
            return;
        }
        if (window_->isVisible() && !window_->isMinimized() && !sight_->unmapped()) return;
        if (hooks_.release) hooks_.release();
        releaseColorEngine();
        QPixmapCache::clear();
        // The window's picture (shared with the display server): painted anew, at the window's size, once it
        // is exposed again.
        if (QBackingStore* store = window_->backingStore()) store->resize(QSize(0, 0));
        windowManagerTrimWorkingSet();
#if defined(__GLIBC__)
        ::malloc_trim(0); // last: what the steps before freed goes too
#endif
    });
}

WindowManager::~WindowManager() {
    WindowExtManager::instance().removeListener(this);
    if (window_) window_->removeEventFilter(this);
}

void WindowManager::onShouldTerminate() {
    if (hooks_.exit) hooks_.exit();
}

void WindowManager::installWindowExtNativeHalf() {
    MethodChannel::setNativeHandler(QString::fromLatin1(WindowExtManager::kChannel),
                                    [](QString method, QVariant) -> QCoro::Task<QVariant> {
                                        if (method != QLatin1String("setWindowCornerPreference"))
                                            throw MissingPluginError(
                                                QString::fromLatin1(WindowExtManager::kChannel), method);
                                        co_return QVariant();
                                    });
    static bool listening = false;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (listening || !app) return;
    listening = true;
    QObject::connect(app, &QGuiApplication::commitDataRequest, app, [](QSessionManager&) {
        WindowExtManager::instance().handleNativeCall(QStringLiteral("shouldTerminate"));
    });
}

std::optional<QPoint> WindowManager::placement(const WindowProps& props, const QSize& size,
                                               const QList<QRect>& displays, const QRect& pointerDisplay) {
    const double left = props.left.value_or(0);
    const double top = props.top.value_or(0);
    if (left == 0 && top == 0) {
        return QPoint(pointerDisplay.x() + (pointerDisplay.width() - size.width()) / 2,
                      pointerDisplay.y() + (pointerDisplay.height() - size.height()) / 2);
    }
    const QPointF topLeft(left, top);
    const QPointF bottomRight(left + props.width, top + props.height);
    for (const QRect& d : displays) {
        const QRectF r(d);
        if (r.contains(topLeft) || r.contains(bottomRight)) return QPoint(int(left), int(top));
    }
    return std::nullopt;
}

void WindowManager::init() {
    // The client draws its own title bar.
    window_->setWindowFlag(Qt::FramelessWindowHint, true);
    window_->setMinimumSize(kMinimumWidth, kMinimumHeight);
    const WindowProps props = ctx_.state().read(windowSettingProvider);
    const QSize size = props.size().toSize();
    window_->resize(size);

    QList<QRect> displays;
    for (QScreen* s : QGuiApplication::screens())
        displays.append(QRect(s->availableGeometry().topLeft(), s->geometry().size()));
    QScreen* pointer = QGuiApplication::screenAt(QCursor::pos());
    if (!pointer) pointer = QGuiApplication::primaryScreen();
    const QRect pointerDisplay = pointer ? pointer->availableGeometry() : QRect(QPoint(0, 0), size);
    if (const std::optional<QPoint> at = placement(props, size, displays, pointerDisplay)) window_->move(*at);
}

void WindowManager::show() {
    Render(ctx_.render()).resume();
    if (window_->isMinimized())
        window_->showNormal();
    else
        window_->show();
    window_->raise();
    window_->activateWindow();
}

void WindowManager::hide() {
    Render(ctx_.render()).pause();
    window_->hide();
}

void WindowManager::hideToTray() {
    const bool tray =
        hooks_.trayAvailable ? hooks_.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
    if (tray)
        hide();
    else
        minimize();
}

bool WindowManager::isVisible() const {
    const bool visible = window_ && window_->isVisible();
    commonPrint().log(QStringLiteral("window visible check: ") +
                      (visible ? QStringLiteral("true") : QStringLiteral("false")));
    return visible;
}

void WindowManager::minimize() {
    window_->showMinimized();
}

bool WindowManager::isMaximized() const {
    return window_->isMaximized();
}

void WindowManager::toggleMaximized() {
    const bool round = window_->isMaximized();
    if (round)
        window_->showNormal();
    else
        window_->showMaximized();
    runForView(
        WindowExtManager::instance().setWindowCornerPreference(round), this, [] {},
        [](const QString& why) {
            commonPrint().log(QStringLiteral("setWindowCornerPreference failed: ") + why, LogLevel::warning);
        });
}

bool WindowManager::isPinned() const {
    if (QWindow* w = window_->windowHandle()) return w->flags().testFlag(Qt::WindowStaysOnTopHint);
    return window_->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void WindowManager::setPinned(bool pinned) {
    // On the live window: a widget's own flag change would hide it until shown again.
    if (QWindow* w = window_->windowHandle())
        w->setFlag(Qt::WindowStaysOnTopHint, pinned);
    else
        window_->setWindowFlag(Qt::WindowStaysOnTopHint, pinned);
    emit windowStateChanged();
}

void WindowManager::storeGeometry(bool position) {
    // Only the normal geometry is kept: a maximised or minimised one would open as a huge or empty window.
    if (window_->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) return;
    const QRect g = window_->geometry();
    ctx_.state().notifier(windowSettingProvider).update([&](const WindowProps& p) {
        WindowProps next = p;
        if (position) {
            next.left = g.x();
            next.top = g.y();
        } else {
            next.width = g.width();
            next.height = g.height();
        }
        return next;
    });
}

bool WindowManager::eventFilter(QObject* watched, QEvent* e) {
    if (watched != window_) return QObject::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::Move:
        if (window_->isVisible()) storeGeometry(true);
        break;
    case QEvent::Resize:
        if (window_->isVisible()) storeGeometry(false);
        break;
    case QEvent::WindowStateChange: {
        const bool minimized = window_->isMinimized();
        if (minimized && !minimized_) {
            if (hooks_.saveDebounced) hooks_.saveDebounced();
            commonPrint().log(QStringLiteral("minimize"));
            Render(ctx_.render()).pause();
        } else if (!minimized && minimized_) {
            commonPrint().log(QStringLiteral("restore"));
            Render(ctx_.render()).resume();
        }
        minimized_ = minimized;
        emit windowStateChanged();
        break;
    }
    case QEvent::WindowActivate:
        commonPrint().log(QStringLiteral("focus"));
        Render(ctx_.render()).resume();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, e);
}

} // namespace qv
