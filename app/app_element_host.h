#pragma once

// The application's element host: the layout class, the back block and list-page selections from the state
// container, the icon history in the database, schemes from the colour-scheme source (which follows the
// theme setting), the shell's message dialog of the services, when there are services, and the desktop's
// browser.

#include "widgets/element_host.h"

namespace qv {

class GlobalServices;
class StateContainer;

class AppElementHost : public ElementHost {
public:
    explicit AppElementHost(StateContainer& state, GlobalServices* services = nullptr)
        : state_(state), services_(services) {}

    ViewMode viewMode() const override;
    void blockBack() override;
    void unblockBack() override;
    void recordIcon(const QString& url) override;
    ElementWatch watchSeedScheme(std::optional<QRgb> seed, bool dark,
                                 std::function<void(const SchemeRoles&)> apply) override;
    bool showsMessages() const override;
    QCoro::Task<std::optional<bool>> showMessage(QString text) override;
    void openUrl(const QUrl& url) override;
    OrderedSet<QString> selection(const QString& key) const override;
    void setSelection(const QString& key, OrderedSet<QString> selection) override;
    ElementWatch watchSelection(const QString& key,
                                std::function<void(const OrderedSet<QString>&)> apply) override;

private:
    StateContainer& state_;
    GlobalServices* services_;
};

} // namespace qv
