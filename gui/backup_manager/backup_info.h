#pragma once

// One row of the storage page, built on the worker thread from the service's record of one
// stored object, and the shared row list that carries whole lists to the GUI thread.

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>
#include <memory>

#include "gui/backup_manager/backup_actions.h"

namespace qel::gui {

struct OneItemInfo {
    OneItemInfo() = default;
    // Never throws: a row results with the lines that could be built.
    OneItemInfo(const qel::BackupItemInfo& info, std::uint32_t storageDays);

    std::uint64_t objectId = 0;
    std::int8_t dangerLevel = 0;
    QString detectName;  // escaped: it comes from outside the program
    QString errorInfo;
    ura::types::string16_t path;  // as the service gave it; compared, never shown
    QStringList additionalInfo;
    bool selected = false;
};

using QBackupInfo = std::shared_ptr<QList<OneItemInfo>>;

// The text id a failed restore shows on its row.
const char* RestoreErrorTextId(ura::result_t code);

// The path as a printable line of text: escaped on code points, then each code point the
// current locale cannot write becomes "?".
QString PrintablePath(const ura::types::string16_t& path);

// The metatypes that cross from the worker thread; registered once, any thread may call.
void RegisterBackupMetaTypes();

}  // namespace qel::gui

Q_DECLARE_METATYPE(qel::gui::QBackupInfo)
