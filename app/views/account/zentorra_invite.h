#pragma once

// The referral page of the signed-in account: its code and link with copy buttons, the available and pending
// commission, the invited users and the commission rules, and moving the commission to the balance or out as
// a withdrawal. Pushed as a page, or the invite panel over the content area. A new account gets its first
// code made on the first load.

#include "widgets/loaded_list_page.h"
#include "widgets/view_context.h"
#include "zentorra/account/zentorra_referral.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class QScrollArea;

namespace qv {

class AppBar;
class CommonIconButton;
class ViewContext;

class ZentorraInvitePage : public LoadedListPage {
    Q_OBJECT
public:
    explicit ZentorraInvitePage(ViewContext& ctx, QWidget* parent = nullptr);

    const std::optional<QString>& error() const { return error_; }
    const std::optional<ZentorraInviteData>& inviteData() const { return data_; }
    const std::optional<ZentorraCommConfig>& commConfig() const { return config_; }
    qint64 availableCents() const { return data_ ? data_->availableCents : 0; }

    QCoro::Task<void> load();
    QCoro::Task<void> withdraw();
    QCoro::Task<void> transfer();
    void copy(const QString& text, const QString& label);

    // The referral base with its query kept and "code" set to code; empty without a code.
    static QString inviteLink(const QString& base, const std::optional<QString>& code);
    // A typed amount of yuan as cents, rounded half away from zero; 0 for text that is no decimal number.
    static qint64 transferCents(const QString& text);

private:
    void render();
    QString link() const;
    // The explanation's settle line, when the settings give one.
    std::optional<QString> settleLine() const;

    std::optional<QString> error_;
    std::optional<ZentorraInviteData> data_;
    std::optional<ZentorraCommConfig> config_;
    QScrollArea* scroll_;
};

} // namespace qv
