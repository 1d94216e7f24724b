#pragma once

// The start of a whole-client road, written once: the stand-in service the road signs in to (its origins the
// client's while it runs), the client's home and its settings, the whole client in a window of the desktop
// layout's size, and the sign-in. What a road does from there stays in its test.

#include "base/state.h"
#include "gui/startup/client_support.h"
#include "l10n/app_localizations.h"
#include "main_window.h"
#include "models/config.h"
#include "support/stand_in_service.h"
#include "support/test_support.h"
#include "widgets/popup_menu.h"
#include "widgets/view_context.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qv {
class BackupAndRestore;
class ProfilesView;
class ToolsView;
} // namespace qv

namespace clienttest {

// Who sets the desktop's proxy for the client: the road's recorder, or the client's own layer.
enum class DesktopProxy { recorded, clientsOwn };

// One road's run, over a home of its own: `Road road;` first in the test, then the service and the client it
// needs. The client goes before the service, and the built-in origins come back after both.
class Road {
public:
    Road() = default;
    ~Road();
    Road(const Road&) = delete;
    Road& operator=(const Road&) = delete;

    // Starts the stand-in service with these options and points the client's origins at it; false when it
    // did not come up (the test skips with `service().error()`).
    [[nodiscard]] bool startService(const QStringList& args = {});
    qvtest::StandInService& service() { return *service_; }

    // Saves config into the home and starts the whole client over it (the service's sign-in gate in front
    // unless serviceGate is false), its window at the desktop layout's size.
    [[nodiscard]] ::testing::AssertionResult startClient(const qv::Config& config,
                                                         DesktopProxy proxy = DesktopProxy::recorded,
                                                         bool serviceGate = true);
    // The notices the client's window showed since its start, in order.
    const QStringList& notices() const { return notices_; }
    // Ends the client before the road does (a road that goes on with its home alone).
    void stopClient();

    WholeClient& whole() { return *whole_; }
    qv::StateContainer& state() { return whole_->state(); }
    qv::SetupActions& setupActions() { return whole_->setupActions(); }
    qv::MainWindow& window() { return whole_->window(); }
    qv::ViewContext& context();
    // Puts ports (a `BrowsingPort`, ...) into the client's context for as long as the client lives.
    template <typename Ports> std::shared_ptr<Ports> install(std::shared_ptr<Ports> ports) {
        ports->install(context());
        installed_.push_back(ports);
        return ports;
    }
    const qv::AppLocalizations& l10n();

    // Signs the demo account in and waits until its subscription is the current profile, its import over.
    [[nodiscard]] ::testing::AssertionResult signIn();
    // The start most roads share: the stand-in service, the client over systemProxyRoadConfig at a free
    // port behind the sign-in gate, then signIn(). A failure says which step (road_signed_in.cpp).
    [[nodiscard]] ::testing::AssertionResult startSignedIn();
    // Signs in an account that has no plan (a service started with "--plan none") and closes the
    // onboarding sheet that the plan guidance then offers.
    [[nodiscard]] ::testing::AssertionResult signInWithoutPlan();
    // Waits until the payment's wait has gone, the account has the plan and its subscription is the current
    // profile, its import over.
    [[nodiscard]] ::testing::AssertionResult waitForBoughtPlan(qint64 planId);

    // Signs out from the account page (the user centre's "Sign out", then "Exit" in its question) and waits
    // until the session has ended.
    [[nodiscard]] ::testing::AssertionResult signOutFromAccount();

    // The tools hub, shown (none when it does not come).
    qv::ToolsView* showHub();
    // The profiles page from the hub's "Manage subscription", once it shows `cards` cards (none when it
    // does not come).
    qv::ProfilesView* openProfilesPage(int cards);
    // The backup page from the hub's advanced list, shown (none when it does not come).
    qv::BackupAndRestore* openBackupPage();

private:
    std::unique_ptr<qvtest::StandInService> service_;

public:
    ClientHome home;
    RecordingSystemProxy systemProxy;
    // Where the next client started keeps its secrets (none: in memory); it must outlive the client.
    qv::CredentialStore* credentials = nullptr;

private:
    std::unique_ptr<WholeClient> whole_;
    std::vector<std::shared_ptr<void>> installed_;
    std::unique_ptr<QObject> noticesWatch_; // the recording's connection goes with it
    QStringList notices_;
};

// The last shown widget of the kind (and name) under root: pages left behind may wait hidden for their
// deletion.
template <typename T = QWidget> T* lastShown(QWidget& root, const QString& name = QString()) {
    T* found = nullptr;
    for (T* w : root.findChildren<T*>(name))
        if (w->isVisible()) found = w;
    return found;
}

// The same, once there is one (none after timeoutMs).
template <typename T = QWidget>
T* waitShown(QWidget& root, const QString& name = QString(), int timeoutMs = 10000) {
    T* found = nullptr;
    qvtest::waitUntil([&] { return (found = lastShown<T>(root, name)) != nullptr; }, timeoutMs);
    return found;
}

// The shown row of an open pop-up menu with this label, once there is one.
inline qv::PopupMenuRow* waitMenuRow(QWidget& window, const QString& label) {
    qv::PopupMenuRow* row = nullptr;
    qvtest::waitUntil([&] {
        for (qv::PopupMenuRow* r : window.findChildren<qv::PopupMenuRow*>())
            if (r->isVisible() && r->item().label == label) row = r;
        return row != nullptr;
    });
    return row;
}

} // namespace clienttest
