#pragma once

// The one screen shown when the start-up fails before the application can run: what failed and where, as
// selectable text, and a button that copies both for a support request. English only, the plain light
// theme, none of the stored settings. Secrets in the texts (addresses with passwords, tokens, keys) are
// redacted before they are shown or copied.

#include <QWidget>

#include <memory>

class QLabel;

namespace qv {

class Theme;

class InitErrorScreen : public QWidget {
    Q_OBJECT
public:
    InitErrorScreen(const QString& error, const QString& stackTrace, QWidget* parent = nullptr);
    ~InitErrorScreen() override;

    // What Copy Details puts on the clipboard.
    QString detailsText() const;
    void copyDetails();

    static constexpr int kSnackMs = 2000;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void layoutParts();

    std::unique_ptr<Theme> theme_;
    QString error_;
    QString stack_;
    QWidget* appBar_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* copyButton_ = nullptr;
    QLabel* snack_ = nullptr;
    int snackSerial_ = 0;
};

} // namespace qv
