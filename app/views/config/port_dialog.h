#pragma once

// The port dialog: the core's five listening ports in one go. The mixed port shows at once; the HTTP, SOCKS,
// redirect and transparent-proxy ports behind the expand toggle (0 turns one off). Submit checks the shown
// fields and writes all five in one copy of the core options; Reset asks first, then writes the defaults.
// The extra ports grow in and shrink away in 200 ms (ease-out), at once while rendering pauses.
// The texts are read from the settings once, when the dialog opens.

#include "widgets/dialog.h"

#include <QCoroTask>
#include <QList>

class QVariantAnimation;

namespace qv {

class CommonButton;
class CommonIconButton;
class InputField;
class PortDialogReveal;

class PortDialog : public CommonDialog {
    Q_OBJECT
public:
    enum Field { mixed, http, socks, redir, tproxy };
    explicit PortDialog(ViewContext& ctx);

    InputField* field(Field f) const { return fields_[f]; }
    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);
    // Validates the shown fields and, when they hold, writes the ports and closes.
    void submit();
    QCoro::Task<void> reset();

    // Shows the dialog on the context's overlay host until it closes.
    static QCoro::Task<void> open(ViewContext& ctx);

private:
    std::optional<QString> check(Field f, const QString& text) const;
    void settleExtras();

    ViewContext& ctx_;
    QList<InputField*> fields_;
    CommonIconButton* toggle_ = nullptr;
    PortDialogReveal* extras_ = nullptr;
    QVariantAnimation* extrasMotion_ = nullptr;
    bool expanded_ = false;
};

} // namespace qv
