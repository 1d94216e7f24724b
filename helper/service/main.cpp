#include <QCoreApplication>

// Placeholder until the helper service lands.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return 0;
}
