#include "controller/dynamic_color.h"
#include "l10n/app_localizations.h"
#include "l10n/locale.h"
#include "models/config_parts.h"
#include "widgets/screen_checks.h"
#include "widgets/scroll_bar.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

using namespace qv;

namespace {

struct LocaleScope {
    explicit LocaleScope(const char* tag) {
        AppLocalizations::load(*getLocaleForString(QString::fromLatin1(tag)));
    }
    ~LocaleScope() { AppLocalizations::load(*getLocaleForString(QStringLiteral("en"))); }
};

// A window that shows one text in a label, a button and a field's placeholder, and one painted.
std::unique_ptr<QWidget> showing(const QString& label, const QString& button, const QString& placeholder) {
    auto window = std::make_unique<QWidget>();
    window->setAttribute(Qt::WA_DontShowOnScreen);
    auto* column = new QVBoxLayout(window.get());
    column->addWidget(new QLabel(label));
    column->addWidget(new QPushButton(button));
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    column->addWidget(field);
    auto* hidden = new QLabel(QStringLiteral("Check failed"));
    column->addWidget(hidden);
    hidden->hide(); // a hidden text shows nothing
    window->show();
    return window;
}

} // namespace

TEST(ScreenChecks, TextsOfAnotherLanguageThanTheCurrentOneAreFound) {
    struct Case {
        const char* locale;
        QString label, button, placeholder;
        QStringList painted;
        int findings;
    };
    const Case cases[] = {
        // English where the catalogue translates the key: the label, the button (mnemonic and all), the
        // field,
        // and a painted text.
        {"zh_CN", "Check failed", "&General sites", "Check all", {"Check failed"}, 4},
        {"zh_Hant", "检测失败", "普通网站", {}, {}, 2}, // simplified Chinese left from before a switch
        {"zh_CN", "检测失败", "普通网站", {}, {"检测失败"}, 0},
        // A key the Russian catalogue does not translate shows its English text; a translated one does not.
        {"ru", "Check for updates", "Renew now", {}, {}, 1},
        {"en", "Check failed", "検出に失敗しました", {}, {}, 1},
        // Texts of no catalogue, and figures, are nobody's to judge.
        {"ja", "203.0.113.48", "Los Angeles", {}, {"42 ms"}, 0},
    };
    for (const Case& c : cases) {
        LocaleScope scope(c.locale);
        auto window = showing(c.label, c.button, c.placeholder);
        QList<DrawnText> painted;
        for (const QString& t : c.painted)
            painted << DrawnText{t, t, Qt::black, Qt::white, false, QStringLiteral("Painted"), {}};
        const QStringList findings = foreignTextFindings(shownTexts(window.get(), painted));
        EXPECT_EQ(findings.size(), c.findings) << c.locale << " " << c.label.toStdString() << "\n"
                                               << findings.join('\n').toStdString();
    }
    LocaleScope scope("zh_CN");
    auto window = showing("Check failed", {}, {});
    const QStringList findings = foreignTextFindings(shownTexts(window.get()));
    ASSERT_EQ(findings.size(), 1);
    EXPECT_TRUE(findings[0].contains("ztCheckFailed")) << findings[0].toStdString();
    EXPECT_TRUE(findings[0].contains("检测失败")) << findings[0].toStdString();
    // A literal shown alike in every language is let through by name.
    EXPECT_TRUE(foreignTextFindings(shownTexts(window.get()), {QStringLiteral("Check failed")}).isEmpty());
}

TEST(ScreenChecks, APlatformScrollBarIsFoundAndTheApplicationsOwnIsNot) {
    const SchemeRoles scheme =
        buildScheme(QRgb(ThemeProps::kDefaultPrimaryColor), false, ColorSchemeVariant::content);
    const Theme theme(scheme, 1.0);
    for (const bool own : {false, true}) {
        QWidget window;
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(300, 200);
        auto* area = new QScrollArea(&window);
        area->setGeometry(window.rect());
        auto* tall = new QWidget;
        tall->setMinimumSize(200, 900);
        area->setWidget(tall);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        if (own) CommonScrollBar::attach(area, theme);
        window.show();
        const QStringList findings = platformScrollBarFindings(&window);
        if (own) {
            EXPECT_TRUE(findings.isEmpty()) << findings.join('\n').toStdString();
        } else {
            ASSERT_EQ(findings.size(), 1);
            EXPECT_TRUE(findings[0].contains("vertical")) << findings[0].toStdString();
        }
    }
}
