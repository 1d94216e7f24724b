#include "common/file.h"
#include "common/path.h"
#include "common/print.h"

#include <QApplication>
#include <QLabel>

#include <sys/stat.h>

int main(int argc, char** argv) {
    // Profiles hold subscription addresses and proxy passwords: whatever the client or its core creates in
    // the home directory is the user's alone, and the home is brought back to that at every start.
    ::umask(077);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    for (const QString& problem : qv::restrictToOwner(qv::appPath().homeDirPath()))
        qv::commonPrint().log(QStringLiteral("home directory: ") + problem, qv::LogLevel::warning);
    QLabel label(QStringLiteral("Quorvel"));
    label.show();
    return QApplication::exec();
}
