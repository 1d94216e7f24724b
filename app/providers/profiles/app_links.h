#pragma once

// What the deep-link handlers show and start, over the global services and the profile actions.

#include "models/link.h"

namespace qv {

class GlobalServices;
class StateContainer;

class GlobalLinkHost final : public LinkHost {
public:
    GlobalLinkHost(StateContainer& container, GlobalServices& services)
        : container_(container), services_(services) {}

    QCoro::Task<bool> confirmAddProfile(QString url) override;
    QCoro::Task<bool> confirm(QString title, QString text, QString confirmLabel) override;
    void showMessage(QString text) override;
    QCoro::Task<void> addProfileFromUrl(QString url) override;

    // The dialog text: the URL, from outside, escaped.
    static QString addProfileText(const QString& url);

private:
    StateContainer& container_;
    GlobalServices& services_;
};

} // namespace qv
