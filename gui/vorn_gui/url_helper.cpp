/*
 * Turns a link name into a full address on the redirection service and hands it to an external
 * opener program. The slot chains the steps: GetInterceptorLink supplies the language,
 * MakeInterceptorLink fills the template, and DoOpenUrlExternally checks the result and starts the
 * process. Exceptions end in the slot, where they are reported.
 */
#include "gui/vorn_gui/url_helper.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QUrl>

#include "gui/vorn_gui/vorn_gui_app.h"
#include "ura/exceptions/report.h"
#include "ura/trace/trace.h"

namespace qel::tools {

namespace {

constexpr char kLinkTemplate[] = "https://click.ornaveld.com/?hl=%1&version=%2&pid=%3&link=%4";
constexpr char kLinkDomain[] = "click.ornaveld.com";
constexpr char kVersion[] = "12.3.0";
constexpr char kProductId[] = "VORN";

// Percent-encoding leaves only ASCII, so the Latin-1 conversion loses nothing; a "&" becomes "%26"
// and cannot start another query key.
QString Encoded(const QByteArray& utf8) { return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(utf8))); }

std::string ApplicationLanguage() {
    const auto& app = qel::gui::VornGuiApp::GetInstance();
    return app ? app->GetLanguage() : std::string("en");
}

}  // namespace

UrlHelper::UrlHelper() : QObject(nullptr) {}

UrlHelper::~UrlHelper() = default;

void UrlHelper::OpenUrlExternally(QString linkName) {
    try {
        URA_TRACE(ura::kTraceDebug, "OpenUrlExternally");
        DoOpenUrlExternally(GetInterceptorLink(linkName));
    } catch (...) {
        ura::ReportCurrentException(GetTracer(), "OpenUrlExternally");
    }
}

// The values are put in by one arg() call, which replaces all markers in a single pass, so a
// percent sequence inside a value is not taken for a marker. Language "en" and link name "support"
// give the query "hl=en&version=12.3.0&pid=VORN&link=support".
QString MakeInterceptorLink(const std::string& language, const QString& linkName) {
    try {
        // Link names are the program's own constants and may carry further query keys of their
        // own ("online_help&helpid=index"), so they go in unchanged; the other values are encoded.
        const QString link =
            QString::fromLatin1(kLinkTemplate)
                .arg(Encoded(QByteArray::fromStdString(language)), Encoded(kVersion), Encoded(kProductId), linkName);
        URA_TRACE(ura::kTraceInfo, "GetInterceptorLink"
                                       << " link:" << link);
        return link;
    } catch (...) {
        URA_TRACE(ura::kTraceError, "GetInterceptorLink"
                                        << " failed to get correct link, this link leads to " << kLinkDomain);
        return QString::fromLatin1(kLinkTemplate);
    }
}

QString GetInterceptorLink(const QString& linkName) {
    // Whatever the first call obtains stays for the process, the fallback "en" included, so that
    // call belongs after the application has chosen its language.
    static const std::string kLanguage = ApplicationLanguage();
    return MakeInterceptorLink(kLanguage, linkName);
}

bool DoOpenUrlExternally(const QString& address, const QString& opener) {
    URA_TRACE(ura::kTraceDebug, "DoOpenUrlExternally");
    // Strict mode rejects a malformed address where the default mode would try to repair it.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) {
        URA_TRACE(ura::kTraceWarning, "DoOpenUrlExternally" << " not a valid address: " << address);
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without this variable the opener, and a browser it starts, fall back to the default font
    // configuration.
    environment.remove(QStringLiteral("FONTCONFIG_FILE"));
    QProcess process;
    process.setProgram(opener);
    // The address is passed directly as an argument with no shell between, so its "&" characters
    // need no quoting.
    process.setArguments(QStringList{url.toString(QUrl::FullyEncoded)});
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    // The opener runs on after the local QProcess object is gone; true says that it started, not
    // that a page was shown.
    const bool started = process.startDetached();
    if (!started) URA_TRACE(ura::kTraceWarning, "DoOpenUrlExternally" << " cannot start " << opener);
    return started;
}

}  // namespace qel::tools
