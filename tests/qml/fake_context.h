#pragma once

// Stand-ins for the shell's context objects, so the QML runs without a product. Tests change
// their values and watch their calls from QML.

#include <QObject>
#include <QString>

class QQmlEngine;

namespace qel::gui::test {

// The window settings: tests set `scale`; the font pixel sizes follow it as the shell's do.
class FakeLocalSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY scaleChanged)
    Q_PROPERTY(int pixelSizeSmall READ pixelSizeSmall NOTIFY scaleChanged)
    Q_PROPERTY(int pixelSizeMedium READ pixelSizeMedium NOTIFY scaleChanged)
    Q_PROPERTY(int pixelSizeLarge READ pixelSizeLarge NOTIFY scaleChanged)
    Q_PROPERTY(int pixelSizeEmptyStatusSmall READ pixelSizeEmptyStatusSmall NOTIFY scaleChanged)
    Q_PROPERTY(int pixelSizeEmptyStatusLarge READ pixelSizeEmptyStatusLarge NOTIFY scaleChanged)
    Q_PROPERTY(int mainWindowX MEMBER m_x NOTIFY geometryChanged)
    Q_PROPERTY(int mainWindowY MEMBER m_y NOTIFY geometryChanged)
    Q_PROPERTY(int mainWindowWidth MEMBER m_width NOTIFY geometryChanged)
    Q_PROPERTY(int mainWindowHeight MEMBER m_height NOTIFY geometryChanged)
    Q_PROPERTY(int mainWindowMinimumWidth READ mainWindowMinimumWidth NOTIFY scaleChanged)
    Q_PROPERTY(int mainWindowMinimumHeight READ mainWindowMinimumHeight NOTIFY scaleChanged)

public:
    using QObject::QObject;

    [[nodiscard]] double scale() const { return m_scale; }
    void setScale(double scale) {
        if (scale == m_scale) return;
        m_scale = scale;
        Q_EMIT scaleChanged();
    }
    [[nodiscard]] int pixelSizeSmall() const { return Scaled(13); }
    [[nodiscard]] int pixelSizeMedium() const { return Scaled(14); }
    [[nodiscard]] int pixelSizeLarge() const { return Scaled(16); }
    [[nodiscard]] int pixelSizeEmptyStatusSmall() const { return Scaled(18); }
    [[nodiscard]] int pixelSizeEmptyStatusLarge() const { return Scaled(28); }
    [[nodiscard]] int mainWindowMinimumWidth() const { return Scaled(1000); }
    [[nodiscard]] int mainWindowMinimumHeight() const { return Scaled(580); }

Q_SIGNALS:
    void scaleChanged();
    void geometryChanged();

private:
    [[nodiscard]] int Scaled(int length) const;

    double m_scale = 1.0;
    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;
};

// Records the links the QML asks to open.
class FakeUrlHelper : public QObject {
    Q_OBJECT
    Q_PROPERTY(int openCount MEMBER m_openCount NOTIFY opened)
    Q_PROPERTY(QString lastLink MEMBER m_lastLink NOTIFY opened)

public:
    using QObject::QObject;

    Q_INVOKABLE void OpenUrlExternally(const QString& link) {
        ++m_openCount;
        m_lastLink = link;
        Q_EMIT opened(link);
    }

Q_SIGNALS:
    void opened(const QString& link);

private:
    int m_openCount = 0;
    QString m_lastLink;
};

// The product connection, set by the tests.
class FakeServiceConnection : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConnectedToProduct MEMBER m_connected NOTIFY isConnectedToProductChanged)
    Q_PROPERTY(int currentUserRole MEMBER m_role NOTIFY currentUserRoleChanged)

public:
    using QObject::QObject;

Q_SIGNALS:
    void isConnectedToProductChanged();
    void currentUserRoleChanged();

private:
    bool m_connected = false;
    int m_role = 0;
};

// The shell's signal bridge: only its signal is seen by the QML.
class FakeSignalBridge : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void showWindow();
};

// The interface language, "en" unless VORN_TEST_LANGUAGE names another.
QString TestLanguage();

// Sets the shell's root-context properties on the engine: fresh fakes owned by the engine for
// every test file, with `serviceConnection` as the product connection the test chose.
void SetFakeShellContext(QQmlEngine* engine, QObject* serviceConnection);

}  // namespace qel::gui::test
