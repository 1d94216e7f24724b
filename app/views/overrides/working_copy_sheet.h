#pragma once

// What the rule and proxy-group editors share: a nested sheet whose working copy of one record lives in a
// state scope of its own, seeded with the record, and whose pages get a context of their own (the window's,
// with the scope as its state). The copy, and what its save checks it against, stay loaded while the sheet
// is open; leaving with a changed copy asks whether to save it, and a refused save keeps the sheet.

#include "base/state.h"
#include "widgets/nested_sheet.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace qv {

class ViewContext;

class WorkingCopySheet : public NestedSheet {
    Q_OBJECT
public:
    ~WorkingCopySheet() override;

    // The context of the sheet's pages: the window's, with the working copy's scope as its state.
    ViewContext& inner() const { return *inner_; }

protected:
    WorkingCopySheet(ViewContext& ctx, StateSeed seed, QWidget* parent);
    StateContainer& scope() const { return *scope_; }
    // Keeps what provider holds loaded while the sheet lives.
    template <typename P> void keepLoaded(const P& provider) {
        kept_.push_back(scope_->listen(provider, [](const auto&) {}));
    }
    // Whether the working copy differs from the record the sheet opened with.
    virtual bool changed() const = 0;
    // Stores the working copy; true when it was stored.
    virtual QCoro::Task<bool> saveWorking() = 0;

private:
    QCoro::Task<void> exitChecked();

    std::unique_ptr<StateContainer> scope_;
    std::unique_ptr<ViewContext> inner_;
    std::vector<Subscription> kept_;
};

// Opens the sheet that make builds, a side sheet 400 wide that scrolls its content; nothing is awaited.
void openWorkingCopySheet(ViewContext& ctx, std::function<QWidget*()> make, QObject* owner);

// A refused save: a message with Confirm only, not awaited; the text is plain.
void tellWorkingCopyRefusal(ViewContext& ctx, const QString& text);

} // namespace qv
