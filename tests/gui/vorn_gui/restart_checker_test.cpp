#include "gui/vorn_gui/restart_checker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "gui/vorn_gui/quit_gate.h"

using qel::gui::QuitGate;
using qel::gui::RestartChecker;

namespace {

char kProgram[] = "vorn-gui";
char kTrayOnly[] = "--tray-only";
char* kArgv[] = {kProgram, kTrayOnly, nullptr};

}  // namespace

// The checker watches an "installed" file that stands for the running executable. Without an
// event loop a decision shows as a pending quit in the gate.
class RestartCheckerTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_installed;

    bool WriteFile(const QString& path, const QByteArray& content, QFile::Permissions permissions) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        file.write(content);
        file.close();
        return file.setPermissions(permissions);
    }
    static constexpr QFile::Permissions kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

    std::unique_ptr<RestartChecker> Start(std::chrono::milliseconds grace = std::chrono::minutes(3)) {
        RestartChecker::Options options;
        options.watchedPath = m_installed.toStdString();
        options.selfPath = m_installed.toStdString();
        options.period = std::chrono::milliseconds(20);
        options.missingGrace = grace;
        return std::make_unique<RestartChecker>(2, kArgv, options);
    }

    // Installs a new file under the watched name, the way a package update does.
    void Replace() {
        const QString fresh = m_dir->filePath(QStringLiteral("vorn-gui.new"));
        QVERIFY(WriteFile(fresh, "new", kExecutable));
        QCOMPARE(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(m_installed).constData()), 0);
    }

private Q_SLOTS:
    void init() {
        QuitGate::Reset();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_installed = m_dir->filePath(QStringLiteral("vorn-gui"));
        QVERIFY(WriteFile(m_installed, "old", kExecutable));
    }

    // Started from a copy outside the installed path, the checker never runs, so never restarts.
    void copyElsewhereStaysInactive() {
        RestartChecker::Options options;
        options.watchedPath = m_installed.toStdString();
        options.selfPath = m_dir->filePath(QStringLiteral("missing")).toStdString();
        RestartChecker missingSelf(2, kArgv, options);
        QVERIFY(!missingSelf.IsActive());

        const QString copy = m_dir->filePath(QStringLiteral("copy"));
        QVERIFY(QFile::copy(m_installed, copy));
        options.selfPath = copy.toStdString();
        RestartChecker otherFile(2, kArgv, options);
        QVERIFY(!otherFile.IsActive());
        QVERIFY(!otherFile.Stop());
    }

    void unchangedExecutableDecidesNothing() {
        auto checker = Start();
        QVERIFY(checker->IsActive());
        struct stat same {};
        QCOMPARE(::stat(QFile::encodeName(m_installed).constData(), &same), 0);
        QVERIFY(!checker->HasExecutableChanged(same));
        QVERIFY(!checker->Stop());
        QVERIFY(!QuitGate::IsQuitPending());
    }

    void replacedExecutableRestarts() {
        auto checker = Start();
        Replace();
        QTRY_VERIFY_WITH_TIMEOUT(QuitGate::IsQuitPending(), 10000);
        QVERIFY(checker->Stop());
        checker->CancelRestart();
    }

    void executableNoLongerExecutableQuitsWithoutRestart() {
        if (::geteuid() == 0) QSKIP("root may execute any file with an execute bit; the check needs a plain user");
        auto checker = Start();
        QVERIFY(QFile::setPermissions(m_installed, QFile::ReadOwner | QFile::WriteOwner));
        QTRY_VERIFY_WITH_TIMEOUT(QuitGate::IsQuitPending(), 10000);
        QVERIFY(!checker->Stop());
    }

    // Missing for longer than the grace period: quit, no restart.
    void executableMissingPastTheGraceQuits() {
        auto checker = Start(std::chrono::milliseconds(0));
        QVERIFY(QFile::remove(m_installed));
        QTRY_VERIFY_WITH_TIMEOUT(QuitGate::IsQuitPending(), 10000);
        QVERIFY(!checker->Stop());
    }

    // Deleted and installed again within the grace period: a restart, as for a replacement.
    void executableReinstalledWithinTheGraceRestarts() {
        auto checker = Start();
        // Made before the removal, so that it cannot get the old file's inode number.
        const QString fresh = m_dir->filePath(QStringLiteral("vorn-gui.new"));
        QVERIFY(WriteFile(fresh, "new", kExecutable));
        QVERIFY(QFile::remove(m_installed));
        QVERIFY(!QuitGate::IsQuitPending());
        QVERIFY(QFile::rename(fresh, m_installed));
        QTRY_VERIFY_WITH_TIMEOUT(QuitGate::IsQuitPending(), 10000);
        QVERIFY(checker->Stop());
        checker->CancelRestart();
    }
};

QTEST_GUILESS_MAIN(RestartCheckerTest)
#include "restart_checker_test.moc"
