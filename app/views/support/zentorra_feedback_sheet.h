#pragma once

// The feedback sheet: the user's description sent to support as a new ticket, with the diagnostic report of
// the moment attached. While it sends, the button shows the attempt the service client is on; a failure
// keeps the description in the field and says whether the ticket may have gone through after all.

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

namespace qv {

class CommonButton;
class CommonCircleLoading;
class InputField;
class ViewContext;

class ZentorraFeedbackBody : public QWidget {
    Q_OBJECT
public:
    explicit ZentorraFeedbackBody(ViewContext& ctx, QWidget* parent = nullptr);

    InputField* field() const { return field_; }
    CommonButton* submitButton() const { return button_; }
    bool submitting() const { return submitting_; }
    const std::optional<QString>& progressText() const { return progress_; }

    QCoro::Task<void> submit();

private:
    void render();

    ViewContext& ctx_;
    InputField* field_;
    CommonButton* button_;
    CommonCircleLoading* ring_;
    bool submitting_ = false;
    std::optional<QString> progress_;
};

// Opens the sheet (a bottom sheet in the narrow layout, else a side sheet); done when it closes.
QCoro::Task<void> showZentorraFeedbackSheet(ViewContext& ctx);

} // namespace qv
