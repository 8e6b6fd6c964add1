#pragma once

// Small text helpers of the shell for the models and the QML.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstddef>
#include <string>

struct QMetaObject;

namespace qel::tools {

// The part of path after its last '/'; the whole path when it has none.
QString GetFileName(const QString& path);

// Value to key name of the enumeration enumName of metaObject, for a model's roleNames().
// A later key with the same value wins; an unknown enumeration gives an empty table.
QHash<int, QByteArray> GetRoleNames(const char* enumName, const QMetaObject& metaObject);

// path (in the locale's multibyte encoding) as UTF-8 for display: control characters escaped,
// middle folders replaced by "..." until it fits maxLength bytes. The result of the folder
// rule may exceed maxLength by the four bytes of "/..."; a path that cannot be shortened is
// returned converted, neither escaped nor shortened.
std::string MakeShortPath(const std::string& path, std::size_t maxLength);

}  // namespace qel::tools
