#pragma once

// What the sign-in page and its captcha dialog and browser sign-in need from the session and the platform:
// the session state and operations, the client configuration, the panel origins, connectivity, the
// preference store and the default browser. The window hands the page ZentorraSessionLoginServices; tests
// hand it a fake.

#include "base/state.h"
#include "manager/connectivity_manager.h"
#include "zentorra/client/zentorra_records.h"
#include "zentorra/session/zentorra_auth.h"

#include <QCoroTask>
#include <QObject>
#include <QSslCertificate>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class PreferencesStore;

class ZentorraLoginServices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ZentorraLoginServices() override = default;

    virtual ZentorraAuthState authState() const = 0;
    // The configuration once loaded; none while it is loading. Reading it starts the loading.
    virtual std::optional<ZentorraClientConfig> clientConfig() = 0;
    // Asks the service once; the defaults when it cannot be reached.
    virtual QCoro::Task<ZentorraClientConfig> fetchClientConfig() = 0;

    virtual QCoro::Task<bool> login(QString email, QString password) = 0;
    virtual QCoro::Task<bool> register_(QString email, QString password, QString inviteCode,
                                        QString emailCode, std::optional<QString> captchaToken) = 0;
    virtual QCoro::Task<bool> sendEmailVerify(QString email, std::optional<QString> captchaToken) = 0;
    virtual QCoro::Task<bool> loginWithToken(QString token) = 0;

    // The panel origins in fail-over order.
    virtual QStringList hosts() const = 0;
    // Certificate authorities trusted besides the system's for the service's pages.
    virtual QList<QSslCertificate> extraCaCertificates() const = 0;
    // The current connectivity; empty when unknown.
    virtual QList<ConnectivityKind> connectivity() const = 0;
    // None while the store is unavailable.
    virtual PreferencesStore* preferences() const = 0;
    // Opens the address in the default browser: false when no browser could be opened, which the desktop's
    // opener may say only when it ends; true once it opened one. It may not end while the browser runs.
    virtual QCoro::Task<bool> openUrl(QUrl url) = 0;
    // True once in a run when a sign-in would last only until the client quits (no keyring).
    virtual bool takeSessionOnlyNotice() = 0;

signals:
    void authStateChanged();
    void clientConfigChanged();
};

// Opens url in the default browser through the desktop's opener (opener: its program, empty for the
// platform's own) and ends with its verdict: false when it did not start or ended with a failure.
QCoro::Task<bool> zentorraOpenInBrowser(QUrl url, QString opener = {});

// The services over the state container's session and the process's stores.
class ZentorraSessionLoginServices final : public ZentorraLoginServices {
public:
    // connectivity: the platform's current connectivity (the window's connectivity source); none reads
    // the network information itself.
    explicit ZentorraSessionLoginServices(StateContainer& state,
                                          std::function<QList<ConnectivityKind>()> connectivity = {},
                                          QObject* parent = nullptr);
    ~ZentorraSessionLoginServices() override;

    ZentorraAuthState authState() const override;
    std::optional<ZentorraClientConfig> clientConfig() override;
    QCoro::Task<ZentorraClientConfig> fetchClientConfig() override;
    QCoro::Task<bool> login(QString email, QString password) override;
    QCoro::Task<bool> register_(QString email, QString password, QString inviteCode, QString emailCode,
                                std::optional<QString> captchaToken) override;
    QCoro::Task<bool> sendEmailVerify(QString email, std::optional<QString> captchaToken) override;
    QCoro::Task<bool> loginWithToken(QString token) override;
    QStringList hosts() const override;
    QList<QSslCertificate> extraCaCertificates() const override;
    QList<ConnectivityKind> connectivity() const override;
    PreferencesStore* preferences() const override;
    QCoro::Task<bool> openUrl(QUrl url) override;
    bool takeSessionOnlyNotice() override;

private:
    StateContainer& state_;
    std::function<QList<ConnectivityKind>()> connectivity_;
    std::unique_ptr<NetworkInformationConnectivity> network_;
    Subscription auth_;
    Subscription config_;
};

} // namespace qv
