#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QLabel label(QStringLiteral("Quorvel"));
    label.show();
    return QApplication::exec();
}
