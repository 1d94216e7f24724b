#pragma once

#include "service/hub/core_control.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

namespace helpertest {

// A directory that plays the helper's own: a shell script stands in for the core beside it, and the launch
// configuration expects exactly that script's digest.
class ScriptCoreDir {
public:
    explicit ScriptCoreDir(
        const QByteArray& script = "#!/bin/sh\nprintf 'core %s\\n' \"$1\" >&2\nexec sleep 30\n") {
        write(script);
    }

    // A new file each time: a shell still reading the old script keeps its own copy.
    void write(const QByteArray& script, bool executable = true) {
        QFile::remove(corePath());
        QFile f(corePath());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(script);
        f.close();
        auto perms = QFile::ReadOwner | QFile::WriteOwner;
        if (executable) perms |= QFile::ExeOwner;
        f.setPermissions(perms);
        digest_ = QCryptographicHash::hash(script, QCryptographicHash::Sha256).toHex().toStdString();
    }

    QString corePath() const {
        return QDir(dir_.path()).filePath(QString::fromUtf8(helper::kCoreFileName.data()));
    }
    std::string core() const { return corePath().toStdString(); }
    const std::string& digest() const { return digest_; }

    helper::CoreLaunchConfig config() const {
        helper::CoreLaunchConfig c;
        c.expectedCorePath = core();
        c.expectedDigest = digest_;
        c.stopGrace = std::chrono::milliseconds(500);
        return c;
    }

private:
    QTemporaryDir dir_;
    std::string digest_;
};

inline const std::string kAddress = std::string(helper::kCoreAddressPrefix) + "abc123";

// Waits (bounded) until pred holds; for states that other processes reach on their own.
template <typename Pred> bool eventually(Pred pred, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace helpertest
