#include "gui/backup_manager/backup_info.h"

#include <langinfo.h>

#include <QStringBuilder>
#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <exception>
#include <stdexcept>
#include <string>

#include "qel_common/tools/last_run_time.h"
#include "qel_common/tools/outside_text.h"
#include "ura/system/datetime/datetime.h"
#include "ura/trace/trace.h"

namespace qel::gui {

namespace {

constexpr std::uint64_t kFileTimeToPosix = 116444736000000000;
constexpr std::uint64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kSecondsPerDay = 86400;

// Translated once, at the first row, and kept.
struct Labels {
    QString path = qtTrId("storage-Path:");
    QString dateAdded = qtTrId("storage-Date added:");
    QString removedOn = qtTrId("storage-Will be removed on: ");
    QString fileSize = qtTrId("storage-File size: %1 B");
    QString invalidPath = qtTrId("storage-Invalid path");
    QString unknownTime = tools::GetUnknownRunTimeDescription(QStringLiteral("%1"));
    std::string minuteFormat = qtTrId("datetime-format-min").toStdString();
    std::string dayFormat = qtTrId("datetime-format-day").toStdString();
};

// The current locale's multibyte texts are UTF-8.
bool Utf8Locale() {
    const char* codeset = ::nl_langinfo(CODESET);
    return codeset && std::strcmp(codeset, "UTF-8") == 0;
}

const Labels& GetLabels() {
    static const Labels labels;
    return labels;
}

// Whole seconds since 1970 of a file time, rounded down (the last tick of 1969 is still 1969).
// Any unsigned 64-bit time fits, and so does any storage period in days added to it.
std::int64_t PosixSecondsOf(std::uint64_t fileTime) {
    if (fileTime >= kFileTimeToPosix) return static_cast<std::int64_t>((fileTime - kFileTimeToPosix) / kTicksPerSecond);
    return -static_cast<std::int64_t>((kFileTimeToPosix - fileTime + kTicksPerSecond - 1) / kTicksPerSecond);
}

// A POSIX time in the local time zone, formatted; throws when it cannot be broken down or the
// format gives nothing that fits. Years past 9999 keep all their digits.
QString LocalDate(std::int64_t posixSeconds, const std::string& format) {
    const auto seconds = static_cast<std::time_t>(posixSeconds);
    std::tm local{};
    if (!::localtime_r(&seconds, &local))
        throw std::runtime_error("Cannot represent time in broken down format " + std::to_string(seconds));
    if (format.empty()) return QString();
    return QString::fromStdString(ura::datetime::FormatTime(local, format.c_str()));
}

}  // namespace

QString PrintablePath(const ura::types::string16_t& path) {
    const QString escaped = tools::EscapeOutsideText(QString::fromUtf16(path.data(), static_cast<int>(path.size())));
    // Every locale writes ASCII as itself, and a UTF-8 one every code point: the text as it is,
    // without a conversion per code point for each of thousands of rows.
    const bool ascii = std::all_of(escaped.cbegin(), escaped.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii ||
        (Utf8Locale() && std::none_of(escaped.cbegin(), escaped.cend(), [](QChar c) { return c.isSurrogate(); })))
        return escaped;
    std::string bytes;
    std::mbstate_t state{};
    char buffer[MB_LEN_MAX];
    for (const uint codePoint : escaped.toUcs4()) {
        const std::size_t n = std::wcrtomb(buffer, static_cast<wchar_t>(codePoint), &state);
        if (n == static_cast<std::size_t>(-1)) {
            bytes += '?';
            state = std::mbstate_t{};
            continue;
        }
        bytes.append(buffer, n);
    }
    return QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
}

OneItemInfo::OneItemInfo(const qel::BackupItemInfo& info, std::uint32_t storageDays) {
    URA_TRACE(ura::kTraceDebug, "qel::gui::OneItemInfo::OneItemInfo(const qel::BackupItemInfo&, uint32_t)");
    try {
        const Labels& labels = GetLabels();
        objectId = info.objectId;
        dangerLevel = static_cast<std::int8_t>(info.dangerLevel);
        detectName = tools::EscapeOutsideText(
            QString::fromUtf8(info.detectName.data(), static_cast<int>(info.detectName.size())));
        path = info.path;
        try {
            additionalInfo.append(labels.path % PrintablePath(info.path));
        } catch (const std::exception&) {
            additionalInfo.append(labels.invalidPath);
        }
        // deviation: an added time of 0 is no time, and both dates read "unknown", not days
        // since 1601.
        const bool noTime = info.addedTime == 0;
        const std::int64_t added = PosixSecondsOf(info.addedTime);
        additionalInfo.append(labels.dateAdded % (noTime ? labels.unknownTime : LocalDate(added, labels.minuteFormat)));
        if (storageDays != 0)
            additionalInfo.append(
                labels.removedOn %
                (noTime ? labels.unknownTime
                        : LocalDate(added + std::int64_t{storageDays} * kSecondsPerDay, labels.dayFormat)));
        additionalInfo.append(labels.fileSize.arg(static_cast<qulonglong>(info.fileSize)));
    } catch (...) {
        URA_TRACE(ura::kTraceError, "failed to convert BackupItemInfo to OneItemInfo");
    }
}

const char* RestoreErrorTextId(ura::result_t code) {
    switch (static_cast<std::uint32_t>(code)) {
        case 0x80010103u:
            return QT_TRID_NOOP("storage-Cannot restore. Directory does not exist.");
        case 0x80010105u:
            return QT_TRID_NOOP("storage-Cannot restore. File already exists.");
        case 0xA0000003u:
            return QT_TRID_NOOP("storage-Cannot restore to read-only filesystem.");
        case 0xA0000004u:
            return QT_TRID_NOOP("storage-Cannot restore object without absolute path.");
        default:
            return QT_TRID_NOOP("storage-Cannot restore. Unknown error.");
    }
}

void RegisterBackupMetaTypes() {
    static const bool registered = [] {
        qRegisterMetaType<QBackupInfo>("qel::gui::QBackupInfo");
        qRegisterMetaType<QVector<ulong>>();
        qRegisterMetaType<QMap<qulonglong, int>>();
        return true;
    }();
    (void)registered;
}

}  // namespace qel::gui
