#pragma once

// The two address cards: the machine's local address and the exit address with its country flag.

#include "models/ip_info.h"
#include "widgets/dashboard_card.h"

#include <memory>
#include <optional>

namespace qv {

class CommonIconButton;
class FadeThroughBox;

// One line of an address card: the text in the enlarged medium body style, cut with an ellipsis and then
// shown whole as a tooltip.
class AddressLine : public QWidget {
    Q_OBJECT
public:
    AddressLine(ViewContext& ctx, QString text, bool error = false, QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    void setText(const QString& text);
    bool isError() const { return error_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QFont font() const;
    ViewContext& ctx_;
    QString text_;
    bool error_;
};

// The machine's local address: a spinner until it is known, "No network" when there is none.
class IntranetIP : public DashboardCard {
    Q_OBJECT
public:
    explicit IntranetIP(ViewContext& ctx, QWidget* parent = nullptr);
    // The address line shown, empty while the spinner shows.
    QString text() const;

private:
    void showAddress(const std::optional<QString>& ip);
    FadeThroughBox* box_;
    std::optional<QString> ip_;
    bool known_ = false;
};

// The exit address found by the address check, with the flag of its country; a spinner while the check
// runs and "Timeout" when it found nothing. Pressing the card asks for a new check after a failed one.
class NetworkDetectionCard : public DashboardCard {
    Q_OBJECT
public:
    explicit NetworkDetectionCard(ViewContext& ctx, QWidget* parent = nullptr);
    // What the bottom line shows: the address or the time-out text; empty while the spinner shows.
    QString text() const;
    bool timedOut() const;
    // The flag before the title; empty while there is no address (the network-check icon shows).
    const QString& flag() const { return flag_; }
    CommonIconButton* infoButton() const { return info_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    enum class Face { none, address, loading, timeout };
    void showState(bool loading, const std::optional<IpInfo>& info);
    void place();
    int topRowHeight() const;
    FadeThroughBox* box_;
    CommonIconButton* info_;
    Face face_ = Face::none;
    QString flag_;
};

} // namespace qv
