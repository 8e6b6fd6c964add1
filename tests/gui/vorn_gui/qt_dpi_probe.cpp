// Prints the platform Qt started and the resolution it gives the primary screen, scaling off: how
// Qt itself reads the desktop's resolution, for the program's own reading to be held against.
#include <QGuiApplication>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
    const QGuiApplication application(argc, argv);
    const QScreen* screen = QGuiApplication::primaryScreen();
    std::printf("%s %.6f\n", qPrintable(QGuiApplication::platformName()), screen ? screen->logicalDotsPerInch() : 0.0);
    return 0;
}
