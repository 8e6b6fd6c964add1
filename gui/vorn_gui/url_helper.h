#pragma once

#include <QObject>
#include <QString>

#include <string>

namespace qel::tools {

// Opens the help and support links in the desktop's browser. Seen by the QML as "urlHelper".
class UrlHelper : public QObject {
    Q_OBJECT

public:
    UrlHelper();
    ~UrlHelper() override;

public Q_SLOTS:
    // linkName is one of the link names of the redirection service, e.g. "support".
    void OpenUrlExternally(QString linkName);
};

// The redirection service's address for linkName, in the given interface language. The link
// name, one of the program's own constants, goes in as it is (it may carry a query key of its
// own, as "online_help&helpid=index" does); the other values are percent-encoded.
QString MakeInterceptorLink(const std::string& language, const QString& linkName);

// MakeInterceptorLink in the application's language, read once at the first call.
QString GetInterceptorLink(const QString& linkName);

// Starts opener (the desktop's "xdg-open" by default) with the address as its one argument,
// detached, in this process's environment less FONTCONFIG_FILE; our own environment is left
// alone, since other threads may read it. An address that is not a valid URL is not opened.
// Returns whether the opener was started.
bool DoOpenUrlExternally(const QString& address, const QString& opener = QStringLiteral("xdg-open"));

}  // namespace qel::tools
