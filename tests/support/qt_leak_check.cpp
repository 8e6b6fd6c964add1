#include "qt_leak_check.h"

#include <QtCore/private/qhooks_p.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSet>
#include <algorithm>
#include <cstddef>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

// Read by the sanitizer runtime before the environment's options, which may still turn it on.
extern "C" const char* __lsan_default_options() {
    return "leak_check_at_exit=0";
}
#endif

namespace vorn::test {
namespace {

// Owned by the application, as the program's objects that live until it goes; it holds an object
// and forgets it at its end, which loses that object only then.
class ForgetfulOwner : public QObject {
public:
    ForgetfulOwner(QObject* application, QObject* held) : QObject(application), m_held(held) {}

    [[nodiscard]] QObject* held() const { return m_held; }

private:
    QObject* m_held;  // never deleted
};

class LeakProbe : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // An object with a child, as a page that forgets one would leave it, and no pointer to it.
    Q_INVOKABLE void loseObject() {
        auto* lost = new QObject();
        lost->setObjectName(QStringLiteral("lost by leakProbe"));
        new QObject(lost);
    }

    // The same object, held by an object the application owns until the application goes.
    Q_INVOKABLE void loseAtApplicationEnd() {
        auto* held = new QObject();
        held->setObjectName(QStringLiteral("lost at the application's end by leakProbe"));
        new QObject(held);
        new ForgetfulOwner(QCoreApplication::instance(), held);
    }
};

// The objects made while a window's scene graph is synchronised with its items, where the
// textures are made; any other object made costs the hook one test.
thread_local int t_synchronising = 0;
std::mutex g_madeMutex;
std::vector<QPointer<QObject>> g_made;
std::size_t g_pruneAt = 0;
quintptr g_formerHook = 0;

void ObjectMade(QObject* object) {
    if (g_formerHook != 0) reinterpret_cast<QHooks::AddQObjectCallback>(g_formerHook)(object);
    if (t_synchronising == 0) return;
    const std::lock_guard<std::mutex> lock(g_madeMutex);
    if (g_made.size() >= g_pruneAt) {
        g_made.erase(
            std::remove_if(g_made.begin(), g_made.end(), [](const QPointer<QObject>& made) { return made.isNull(); }),
            g_made.end());
        g_pruneAt = std::max<std::size_t>(256, 2 * g_made.size());
    }
    g_made.emplace_back(object);
}

}  // namespace

// Follows every window of the application: an event reaches a window before its scene graph
// first synchronises.
class QtTextureWatch::Windows : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent*) override {
        if (!watched->isWindowType() || m_seen.contains(watched)) return false;
        m_seen.insert(watched);
        connect(watched, &QObject::destroyed, this, [this, watched] { m_seen.remove(watched); });
        if (auto* window = qobject_cast<QQuickWindow*>(watched)) {
            // Emitted on the thread that synchronises, as it starts and ends.
            const auto starts = [] { ++t_synchronising; };
            const auto ends = [] { --t_synchronising; };
            connect(window, &QQuickWindow::beforeSynchronizing, this, starts, Qt::DirectConnection);
            connect(window, &QQuickWindow::afterSynchronizing, this, ends, Qt::DirectConnection);
        }
        return false;
    }

private:
    QSet<QObject*> m_seen;
};

QtTextureWatch::QtTextureWatch() : m_windows(std::make_unique<Windows>()) {
    QCoreApplication::instance()->installEventFilter(m_windows.get());
    g_formerHook = qtHookData[QHooks::AddQObject];
    qtHookData[QHooks::AddQObject] = reinterpret_cast<quintptr>(&ObjectMade);
}

QtTextureWatch::~QtTextureWatch() {
    qtHookData[QHooks::AddQObject] = g_formerHook;
    m_windows.reset();
    const std::lock_guard<std::mutex> lock(g_madeMutex);
#if defined(__SANITIZE_ADDRESS__)
    // Qt 5.15's software render context never frees the textures it made from images; it drops
    // them when Qt's end deletes it. They hold nothing of ours, only the images.
    for (const QPointer<QObject>& made : g_made)
        if (made && made->inherits("QSGTexture")) __lsan_ignore_object(made.data());
#endif
    // Freed, not only emptied: LeakSanitizer reads a live buffer whole, and the pointers left in
    // it would keep whatever they pointed at found.
    std::vector<QPointer<QObject>>().swap(g_made);
}

bool LeaksFoundNow() {
#if defined(__SANITIZE_ADDRESS__)
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

void AddLeakProbe(QQmlEngine* engine) {
    engine->rootContext()->setContextProperty(QStringLiteral("leakProbe"), new LeakProbe(engine));
}

}  // namespace vorn::test

#include "qt_leak_check.moc"
