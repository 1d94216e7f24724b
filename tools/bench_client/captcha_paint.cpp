// quorvel_bench_client --captcha RUNS: the captcha dialog opened RUNS times in a window of its own, each
// time from the open request (the tap on the sign-up page's button) to the page program's first paint of
// the page and to its load's end, over a loopback panel origin serving a page like the service's.

#include "captcha_paint.h"

#include "app_element_host.h"
#include "base/state.h"
#include "storage/preferences_store.h"
#include "support/fake_zentorra_port.h"
#include "views/session/zentorra_captcha_dialog.h"
#include "widgets/motion.h"
#include "widgets/overlay_host.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "widgets/web_page_view.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>

namespace {

// The service's captcha page without its check passing by itself: the dialog stays until it is closed.
const QByteArray kCaptchaPage =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
    "content=\"width=device-width, initial-scale=1\"><title>Security check</title></head><body "
    "style=\"margin:0;height:100vh;display:flex;align-items:center;justify-content:center;font-family:sans-"
    "serif;"
    "background:#ffffff;color:#1c1c22\"><button id=\"check\" style=\"font-size:15px;padding:10px "
    "18px\">Verify "
    "you are human</button></body></html>\n";

// One answer per connection, whatever was asked.
class PanelOrigin : public QTcpServer {
public:
    // One readable signal can stand for several waiting clients, so the loop takes connections
    // until none is left.
    PanelOrigin() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    if (!s->readAll().contains("\r\n\r\n")) return;
                    s->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                        "Content-Length: " +
                        QByteArray::number(kCaptchaPage.size()) + "\r\n\r\n" + kCaptchaPage);
                    // Closes only after the written answer has gone out; the disconnected signal
                    // then frees the socket, which would otherwise live as long as the server.
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system choose a free port, so origin() gives a usable address only once
        // this call has run.
        listen(QHostAddress::LocalHost, 0);
    }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
};

// Keeps the event loop turning while it waits, because the panel server and the dialog run on this
// same thread. The condition is asked once more at the end, so a result that arrives in the last
// pass still counts after ms has run out.
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// Sorts its own copy, so the caller's order stays. An even count averages the middle two: 40, 10,
// 30, 20 gives 25. xs must not be empty.
double median(std::vector<double> xs) {
    std::sort(xs.begin(), xs.end());
    const size_t n = xs.size();
    return n % 2 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) / 2;
}

} // namespace

// Returns 1 at the first wait that runs out, without a summary, and 0 after printing. runs must be
// at least 1, as the median and the range need a value; main() raises smaller numbers to 1.
int captchaPaint(int runs) {
    qv::StateContainer state;
    qv::Theme theme{qv::SchemeRoles::baseline(false), 1.0};
    qv::RenderGate render;
    qv::AppElementHost elements{state};
    qv::ViewContext ctx{{&state, &theme, &render, nullptr, nullptr, &elements}};
    QWidget window;
    window.resize(1040, 760);
    // The overlay is built from ctx and ctx then needs the overlay, hence the second step.
    auto* overlay = new qv::OverlayHost(ctx, &window);
    ctx.setOverlay(overlay);
    window.show();
    // show() only asks for the window; waiting for its exposure keeps that delay out of the first
    // run's time.
    if (!waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10'000)) {
        std::fprintf(stderr, "quorvel_bench_client: the window never showed\n");
        return 1;
    }
    PanelOrigin origin;
    // Only what the dialog reads: the panel origins.
    qvtest::FakeZentorraPort services;
    services.panelOrigins = {origin.origin()};

    std::vector<double> painted, loaded;
    for (int i = 0; i < runs; ++i) {
        // Two clocks: the paint is reported as a time since the epoch, so it needs a wall clock
        // start (asked 1000, painted 1180, gives 180 ms), while the load's end is read from the
        // elapsed timer.
        const qint64 asked = QDateTime::currentMSecsSinceEpoch();
        QElapsedTimer clock;
        clock.start();
        std::optional<qint64> paint;
        std::optional<double> load;
        auto shown = qv::showZentorraCaptcha(ctx, services, QStringLiteral("bench"), false);
        qv::ZentorraCaptchaDialog* dialog = nullptr;
        // The dialog is looked up among the window's descendants, and counts as open only when it
        // also has its page view to connect to.
        const auto opened = [&] {
            dialog = window.findChild<qv::ZentorraCaptchaDialog*>();
            return dialog && dialog->view();
        };
        if (!waitFor(opened, 5'000)) {
            std::fprintf(stderr, "quorvel_bench_client: the captcha dialog did not open its page\n");
            return 1;
        }
        // With the dialog as context, these connections end with it, so the lambdas cannot write
        // to this pass's locals later.
        QObject::connect(dialog->view(), &qv::WebPageView::painted, dialog,
                         [&](const QUrl&, qint64, qint64 contentful) { paint = contentful; });
        QObject::connect(dialog->view(), &qv::WebPageView::loadChanged, dialog,
                         [&](qv::WebPageView::Load status) {
                             if (status == qv::WebPageView::Load::succeeded) load = double(clock.elapsed());
                         });
        // Paint and load may come in either order. A load that fails leaves load empty and ends
        // here as "never loaded".
        if (!waitFor([&] { return paint && load; }, 30'000)) {
            std::fprintf(stderr, "quorvel_bench_client: the captcha page %s within 30 s\n",
                         load ? "never painted" : "never loaded");
            return 1;
        }
        painted.push_back(double(*paint - asked));
        loaded.push_back(*load);
        overlay->closeAll();
        // The next pass finds its dialog by type, so this one has to be gone first.
        waitFor([&] { return !window.findChild<qv::ZentorraCaptchaDialog*>(); }, 5'000);
        // Delivers deletions still queued for any object, so that they do not fall into the next
        // pass's timing.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::printf(
        "captcha, open to first contentful paint: median %.0f ms over %d (%.0f-%.0f); to the load's end: "
        "median %.0f ms\n",
        median(painted), runs, *std::min_element(painted.begin(), painted.end()),
        *std::max_element(painted.begin(), painted.end()), median(loaded));
    return 0;
}
