#pragma once

// The payment of one service order: the sheet of the balance and the service's payment methods, the
// checkout of the chosen one and, while the user pays outside the client, the wait that asks the service
// every 3 s whether the order is paid. The caller's completion runs once when it is paid or the user says
// they are done.

#include "base/clock.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QSvgRenderer;

namespace qv {

class CommonButton;
class FileStream;
class ViewContext;

// The built-in icon of a payment method by its name (Alipay, WeChat Pay, crypto, cards): its SVG, or none.
std::optional<QByteArray> payIconSvg(const QString& name);

// What a payment tile shows before its label.
struct ZentorraPayLeading {
    enum class Kind { wallet, builtIn, card, svgData, remoteSvg, remoteImage };
    Kind kind = Kind::card;
    QByteArray svg;             // builtIn and svgData: the image
    QString url;                // remoteSvg and remoteImage: the address
    Kind fallback = Kind::card; // builtIn or card: what shows while loading or after a failure
    std::optional<QByteArray> fallbackSvg;
    bool operator==(const ZentorraPayLeading&) const = default;
};
// The leading image of a tile of that name with that icon address.
ZentorraPayLeading zentorraPayLeading(const QString& name, const std::optional<QString>& icon);

// One tile of the payment sheet: accent when enabled, muted when not; a tap runs the action when enabled.
class ZentorraPayTile : public QWidget {
    Q_OBJECT
public:
    ZentorraPayTile(ViewContext& ctx, bool enabled, QString label, ZentorraPayLeading leading,
                    std::function<void()> onTap, QWidget* parent = nullptr);
    ~ZentorraPayTile() override;
    const QString& label() const { return label_; }
    bool tileEnabled() const { return enabled_; }
    const ZentorraPayLeading& leading() const { return leading_; }
    // True once a remote icon has arrived and draws in place of the fallback.
    bool showsRemote() const { return remoteLoaded_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void loadRemote();
    ViewContext& ctx_;
    bool enabled_;
    QString label_;
    ZentorraPayLeading leading_;
    std::function<void()> onTap_;
    std::unique_ptr<QSvgRenderer> svg_, fallbackSvg_;
    QImage image_;
    bool remoteLoaded_ = false;
    QPointer<FileStream> stream_;
};

// The QR code of a text, drawn as given: dark modules on white, a quiet zone of four modules.
class ZentorraQrCode : public QWidget {
    Q_OBJECT
public:
    explicit ZentorraQrCode(QString content, QWidget* parent = nullptr);
    const QString& content() const { return content_; }
    // The modules (true: dark), empty when the text does not fit a QR code.
    const QList<QList<bool>>& modules() const { return modules_; }
    QSize sizeHint() const override { return {200, 200}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString content_;
    QList<QList<bool>> modules_;
};

class ZentorraPayment {
public:
    using Completion = std::function<QCoro::Task<void>()>;

    // Reads the methods and the balance, then opens the sheet over the window; returns once it is open (at
    // once without a session token, or when from has gone meanwhile). A balance that cannot be read shows as
    // knownBalance, the one the caller showed, or as not known.
    static QCoro::Task<void> present(ViewContext& ctx, QWidget* from, Completion onPaid, qint64 amountCents,
                                     QString title, QString tradeNo,
                                     std::optional<qint64> knownBalance = std::nullopt);

    // Opens a payment address outside the client; a local file, an address without a scheme and an address
    // nothing opened end in the failure message. False when it was not opened.
    static QCoro::Task<bool> launchPay(ViewContext& ctx, QUrl url);

    static constexpr qint64 kCheckEveryMs = 3000;

    // The checkout of the chosen method (0: the balance) and what follows: a message, the completion or the
    // wait.
    static QCoro::Task<void> checkout(ViewContext& ctx, QString tradeNo, qint64 methodId, Completion onPaid,
                                      bool isBalance);
    // The wait dialog: with QR content the code to scan, else the browser's page (opened: whether it is
    // open; if not, the address to copy and its QR code); checks every 3 s.
    static void wait(ViewContext& ctx, QString tradeNo, QString address, Completion onPaid,
                     std::optional<QString> qrContent, bool opened = true);
};

} // namespace qv
