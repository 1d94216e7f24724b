#pragma once

#include "l10n/message_lookup.h"
#include "l10n/messages_all.h"
#include "support/test_support.h"

#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <ostream>

// Every test starts from a process that has loaded no locale yet.
class L10nTest : public ::testing::Test {
protected:
    void SetUp() override { qv::l10n::resetForTesting(); }
    void TearDown() override { qv::l10n::resetForTesting(); }

    // Puts the small catalogues of tests/data/l10n in front of the built-in ones.
    static void useTestCatalogues() {
        qv::l10n::setCatalogueSource([](const QString& name) -> std::optional<QByteArray> {
            QFile file(qvtest::testDataDir() + QStringLiteral("/l10n/messages_%1.json").arg(name));
            if (file.open(QIODevice::ReadOnly)) return file.readAll();
            return qv::l10n::builtInCatalogue(name);
        });
    }
};

// Readable failure messages for texts.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

// Code points of a text, so that a mismatch names the character and not a mangled byte.
inline std::u32string codePoints(const QString& s) {
    const QList<uint> ucs4 = s.toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}
