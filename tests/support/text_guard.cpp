#include "text_guard.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <thread>

namespace vorn::test {

namespace {

std::atomic<TextGuard*> g_watching{nullptr};
std::atomic<bool> g_deferred{false};
std::atomic<bool> g_installed{false};
std::atomic<QtMessageHandler> g_previous{nullptr};
// Whether the guard's handler may pass messages on to g_previous, and how many it is passing on
// now: the handler below may be gone once the guard stops (Qt's test log at its end).
std::atomic<bool> g_passOn{false};
std::atomic<int> g_passing{0};

// How many values a text takes: its distinct places %1 .. %99 (%L1 alike).
int Places(const QString& text) {
    static const QRegularExpression place(QStringLiteral("%L?([0-9]{1,2})"));
    QSet<QString> numbers;
    for (auto it = place.globalMatch(text); it.hasNext();) numbers.insert(it.next().captured(1));
    return numbers.size();
}

}  // namespace

class TextGuard::Translator final : public QTranslator {
public:
    Translator(TextGuard& guard, Answer answer) : m_guard(guard), m_answer(answer) {}

    bool Load(const QString& file) { return m_catalogue.load(file); }

    QString translate(const char* context, const char* id, const char* disambiguation, int n) const override {
        if (g_deferred && !g_installed && QTest::currentTestFunction() != nullptr) InstallHandler();
        // Qt's own texts come with a context; the program's ids never do.
        if (id == nullptr || (context != nullptr && *context != '\0')) return {};
        // A counted lookup of a text without a count form finds nothing for every count but 1,
        // and then shows its id.
        if (m_catalogue.translate(nullptr, id, disambiguation, -1).isEmpty())
            m_guard.Record(QStringLiteral("text id without English: \"%1\"").arg(QString::fromUtf8(id)));
        else if (n >= 0 && (m_catalogue.translate(nullptr, id, disambiguation, 1).isEmpty() ||
                            m_catalogue.translate(nullptr, id, disambiguation, 2).isEmpty()))
            m_guard.Record(QStringLiteral("counted text id without singular and plural English: \"%1\"")
                               .arg(QString::fromUtf8(id)));
        const QString english = m_catalogue.translate(nullptr, id, disambiguation, n);
        if (m_answer == Answer::English) return english;
        if (!english.isEmpty()) m_guard.Looked(QString::fromUtf8(id), english);
        return {};
    }

    [[nodiscard]] bool isEmpty() const override { return false; }

private:
    TextGuard& m_guard;
    const Answer m_answer;
    QTranslator m_catalogue;
};

TextGuard::TextGuard(const QString& catalogue, Answer answer) : m_translator(new Translator(*this, answer)) {
    m_loaded = m_translator->Load(catalogue);
    QCoreApplication::installTranslator(m_translator);
}

TextGuard::~TextGuard() {
    StopWatching();
    if (m_watched && g_installed.exchange(false)) {
        const QtMessageHandler previous = g_previous.exchange(nullptr);
        // The one below goes back only where ours is still on top: a test framework that ended
        // already put back its own predecessor, and the one below ours is gone with it.
        const QtMessageHandler current = qInstallMessageHandler(&TextGuard::OnMessage);
        qInstallMessageHandler(current == &TextGuard::OnMessage ? previous : current);
    }
    QCoreApplication::removeTranslator(m_translator);
    delete m_translator;
}

void TextGuard::StopWatching() {
    TextGuard* self = this;
    if (!g_watching.compare_exchange_strong(self, nullptr)) return;
    g_deferred = false;
    // The handler stays on top but writes each message itself: a handler put back above Qt's
    // test log could still be on its way to the log, on another thread, when the log ends.
    g_passOn = false;
    while (g_passing.load() > 0) std::this_thread::yield();
}

void TextGuard::WatchArgumentWarnings(Watch when) {
    TextGuard* none = nullptr;
    if (!g_watching.compare_exchange_strong(none, this)) return;
    m_watched = true;
    if (when == Watch::Now)
        InstallHandler();
    else
        g_deferred = true;
}

void TextGuard::InstallHandler() {
    if (g_installed.exchange(true)) return;
    g_previous = qInstallMessageHandler(&TextGuard::OnMessage);
    g_passOn = true;
}

void TextGuard::OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // "QString::arg: Argument missing: ..." and "QString::arg: 2 argument(s) missing in ...":
    // the text's English lacks a place for a value, which the user then never sees.
    ++g_passing;
    if (TextGuard* guard = g_watching.load();
        guard && type == QtWarningMsg && message.startsWith(QLatin1String("QString::arg:")))
        guard->CheckArgumentWarning(message);
    if (const QtMessageHandler previous = g_passOn ? g_previous.load() : nullptr)
        previous(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    --g_passing;
}

void TextGuard::Record(const QString& fault) {
    QMutexLocker lock(&m_mutex);
    m_faults.insert(fault);
}

void TextGuard::Looked(const QString& id, const QString& english) {
    QMutexLocker lock(&m_mutex);
    m_english.insert(id, english);
}

void TextGuard::CheckArgumentWarning(const QString& message) {
    // Qt writes "Argument missing: <text>, <value>" for one value and "<k> argument(s) missing
    // in <text>" for several.
    static const QLatin1String one("QString::arg: Argument missing: ");
    static const QRegularExpression several(QStringLiteral("^QString::arg: ([0-9]+) argument\\(s\\) missing in (.*)$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    QMutexLocker lock(&m_mutex);
    QString id;
    int values = 0;
    if (message.startsWith(one)) {
        const QStringRef rest = message.midRef(one.size());
        for (auto it = m_english.cbegin(); it != m_english.cend(); ++it) {
            if (it.key().size() > id.size() && rest.startsWith(it.key() + QLatin1String(", "))) id = it.key();
        }
        values = 1;
    } else if (const QRegularExpressionMatch match = several.match(message); match.hasMatch()) {
        if (m_english.contains(match.captured(2))) {
            id = match.captured(2);
            values = match.captured(1).toInt() + Places(id);
        }
    }
    if (id.isEmpty()) {
        m_faults.insert(message);
        return;
    }
    const QString english = m_english.value(id);
    if (Places(english) < values)
        m_faults.insert(QStringLiteral("text id \"%1\" takes %2 value(s), its English \"%3\" has no place for them")
                            .arg(id, QString::number(values), english));
}

QStringList TextGuard::Faults() const {
    QMutexLocker lock(&m_mutex);
    QStringList faults(m_faults.begin(), m_faults.end());
    faults.sort();
    return faults;
}

void TextGuard::Clear() {
    QMutexLocker lock(&m_mutex);
    m_faults.clear();
}

}  // namespace vorn::test
