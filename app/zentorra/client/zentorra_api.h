#pragma once

// The service's first endpoint groups over its one transport (zentorra_transport.h): sign-in
// (zentorra_api_auth.cpp), the account (zentorra_api_account.cpp) and the subscription download
// (zentorra_api_download.cpp). The endpoint operations never raise to screens (except getSubscribeUrl and
// getSubscribeBundle): reading operations give an empty value on failure, changing ones an outcome whose
// failure has its kind and the text to show. A new group is a class of its own over transport() in its
// feature's folder (the shop's: zentorra/shop/zentorra_shop.h).

#include "base/state.h"
#include "zentorra/client/zentorra_records.h"
#include "zentorra/client/zentorra_transport.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

namespace qv {

// A subscription downloaded over the service's hosts, and the URL that served it (without "_t").
struct ZentorraSubscription {
    QByteArray bytes;
    QString url;
};

class ZentorraApi {
public:
    ZentorraApi();
    explicit ZentorraApi(ZentorraApiSettings settings);
    ~ZentorraApi();
    ZentorraApi(const ZentorraApi&) = delete;
    ZentorraApi& operator=(const ZentorraApi&) = delete;

    const ZentorraApiSettings& settings() const { return transport_.settings(); }
    ZentorraTransport& transport() { return transport_; }

    // Sign-in and sign-up (no token needed); the three that sign in give the session's token.
    QCoro::Task<Outcome<QString>> login(QString email, QString password);
    QCoro::Task<Outcome<QString>> register_(QString email, QString password, QString inviteCode,
                                            QString emailCode, std::optional<QString> captchaToken);
    QCoro::Task<bool> sendEmailVerify(QString email, std::optional<QString> captchaToken);
    QCoro::Task<Outcome<QString>> exchangeWebLoginCode(QString code);
    QCoro::Task<ZentorraClientConfig> getClientConfig();

    // The account; these two raise their failures.
    QCoro::Task<std::optional<QString>> getSubscribeUrl(QString token);
    QCoro::Task<ZentorraSubscribeBundle> getSubscribeBundle(QString token);
    QCoro::Task<std::optional<qint64>> fetchBalanceCents(QString token);

    QCoro::Task<Outcome<ZentorraTrialApplied>> applyTrial(QString token);
    QCoro::Task<std::optional<ZentorraTrialStatus>> getTrialStatus(QString token);
    QCoro::Task<Outcome<void>> resetSecurity(QString token);
    QCoro::Task<Outcome<void>> changePassword(QString token, QString newPassword, QString oldPassword);

    // The subscription over each panel host in turn; none when no host answered with content. Throws only
    // when the subscribe URL does not parse.
    QCoro::Task<std::optional<ZentorraSubscription>> fetchSubscribeBytes(QString subscribeUrl);

private:
    friend struct ZentorraApiProbe; // tests reach _try

    using TryOptions = ZentorraRequest;
    QCoro::Task<ZentorraReply> _try(QString path, TryOptions options) {
        return transport_.request(std::move(path), std::move(options));
    }
    QCoro::Task<Outcome<QString>> _postAuth(QString path, QString email, QString password, Json extra,
                                            bool idempotent, QString fallback);

    ZentorraTransport transport_;
};

// The process's one API client, built on first read; tests seed it with a client of their own.
class ZentorraApiHolder : public AutoDisposeNotifierMixin<std::shared_ptr<ZentorraApi>> {
public:
    std::shared_ptr<ZentorraApi> build() override { return std::make_shared<ZentorraApi>(); }
};
extern const NotifierProvider<ZentorraApiHolder> zentorraApiProvider;

} // namespace qv
