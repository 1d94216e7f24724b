#pragma once

// Rule and proxy providers of the running configuration: where their files live (always inside the home
// directory), what their payloads hold, and their report to the client.

#include "profile.h"
#include "rules.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <map>
#include <string>
#include <vector>

namespace core {

class ProviderSet : public RuleSetLookup {
public:
    struct State {
        ProviderDef def;
        QString path; // absolute; empty for an inline provider
        qint64 count = 0;
        QDateTime updatedAt;
        Json subscriptionInfo; // null, or {"Upload", "Download", "Total", "Expire"}
        std::vector<ProxyDef> proxies;
        DomainSet domains;
        CidrSet cidrs;
        std::vector<Condition> classical;
    };

    // Takes the providers of a configuration; throws ProfileError when a path leaves the home directory.
    void configure(const Profile& profile, const QString& homeDir);
    // Reads every inline provider and every provider whose file exists. Returns the names read; payloads that
    // cannot be read are described in problems and leave their provider empty.
    std::vector<std::string> loadAll(std::vector<std::string>& problems);
    // Replaces a provider's content with a payload; an empty text on success, else the reason.
    std::string load(const std::string& name, const QByteArray& bytes, const QDateTime& at);

    State* find(const std::string& name);
    Json toJson(const State& state) const;
    Json listJson() const;
    std::map<std::string, std::vector<ProxyDef>> proxies() const;
    bool matchRuleSet(const std::string& name, const ConnMeta& meta) const override;

    // The absolute form of path (relative ones against home) when it stays inside home, else an empty text
    // and the reason.
    static QString confine(const QString& home, const QString& path, QString* error);
    // "upload=1; download=2; total=3; expire=4" as the provider report's subscription info; null if empty.
    static Json parseSubscriptionInfo(const QByteArray& header);

private:
    std::string readPayload(State& state, const Json& payload);
    std::vector<State> states_;
};

} // namespace core
