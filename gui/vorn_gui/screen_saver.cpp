/*
 * Grabs the window's current content as an image and writes it to a file named after the local
 * time. The work is done in one slot, and failures that throw are reported there and go no
 * further, so none reaches the Qt code that called it.
 */
#include "gui/vorn_gui/screen_saver.h"

#include <QDir>
#include <QImage>
#include <QQuickWindow>
#include <QStandardPaths>

#include <cerrno>
#include <ctime>
#include <string>
#include <system_error>

#include "ura/exceptions/report.h"
#include "ura/system/datetime/datetime.h"
#include "ura/trace/trace.h"

namespace qel::tools {

ScreenSaver::ScreenSaver() : QObject(nullptr) {}

ScreenSaver::~ScreenSaver() = default;

void ScreenSaver::TakeScreenshot(QQuickWindow* quickWindow) {
    try {
        URA_TRACE(ura::kTraceDebug, "TakeScreenshot");
        if (quickWindow == nullptr) return;

        const std::time_t now = std::time(nullptr);
        // The reentrant form fills a local structure, so other threads converting times cannot
        // change it.
        std::tm local{};
        if (::localtime_r(&now, &local) == nullptr)
            throw std::system_error(errno, std::system_category(),
                                    "System function '::localtime_r' ends with error. In "
                                    "qel_utils/export/qel_utils/date_to_string_and_viceversa:124");
        const std::string stamp = ura::datetime::FormatTime(local, "%Y-%m-%d %H:%M:%S");
        const QString fileName = QStringLiteral("screen-") + QString::fromStdString(stamp) + QStringLiteral(".png");
        const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).filePath(fileName);
        // QImage picks the file format from the name's suffix, so the ".png" above also decides
        // the encoding.
        quickWindow->grabWindow().save(path);
    } catch (...) {
        ura::ReportCurrentException(GetTracer(), "TakeScreenshot");
    }
}

}  // namespace qel::tools
