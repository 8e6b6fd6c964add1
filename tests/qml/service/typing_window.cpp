// Another application's window the user types in, for the real-window tests: one line of text
// whose window title follows what was typed, so a test reads from outside which keys reached it.
// As a desktop toolkit's window does, it tells the window manager the time of the user's last
// key or click (_NET_WM_USER_TIME), which focus-stealing rules weigh a request against.
//   vorn_typing_window [-name NAME] [-geometry WxH+X+Y]
#include <QApplication>
#include <QLineEdit>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QString prefix = QStringLiteral("typed:");
    QLineEdit line;
    line.setWindowTitle(prefix);
    QObject::connect(&line, &QLineEdit::textChanged,
                     [&line, &prefix](const QString& text) { line.setWindowTitle(prefix + text); });
    line.show();
    return QApplication::exec();
}
