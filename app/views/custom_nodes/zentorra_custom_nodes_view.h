#pragma once

// The custom nodes page (developer mode): the stored nodes as cards with a delete button, and a field that
// takes pasted share links or proxy objects. Each change is saved whole and the running configuration is
// generated again. Node names and servers are outside input and are painted as plain text.

#include "models/json_fwd.h"

#include <QCoroTask>
#include <QStringList>
#include <QWidget>

#include <memory>

class QLabel;
class QVBoxLayout;

namespace qv {

class CommonButton;
class InputField;
class ViewContext;

class ZentorraCustomNodesView : public QWidget {
    Q_OBJECT
public:
    explicit ZentorraCustomNodesView(ViewContext& ctx, QWidget* parent = nullptr);
    ~ZentorraCustomNodesView() override;

    // The names shown, in list order.
    QStringList nodeNames() const;
    bool isBusy() const { return busy_; }
    InputField* input() const { return input_; }
    // Done once the stored nodes are shown.
    bool isLoaded() const { return loaded_; }

    // The add button's work: the field's entries merged in by name, saved, applied and reported.
    QCoro::Task<void> add();
    // A card's delete button: the node of that name removed, without asking.
    QCoro::Task<void> deleteNode(QString name);

private:
    QCoro::Task<void> reload();
    void showNodes(const Json& nodes);
    void setBusy(bool busy);
    void notify(const QString& text);

    ViewContext& ctx_;
    std::unique_ptr<Json> nodes_;
    InputField* input_ = nullptr;
    CommonButton* addButton_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* cards_ = nullptr;
    QVBoxLayout* cardsBox_ = nullptr;
    bool busy_ = false;
    bool loaded_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qv
