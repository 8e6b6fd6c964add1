#include "qt_leak_check.h"

#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

// Read by the sanitizer runtime before the environment's options, which may still turn it on.
extern "C" const char* __lsan_default_options() {
    return "leak_check_at_exit=0";
}
#endif

namespace vorn::test {
namespace {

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
};

}  // namespace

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
