#pragma once

// Makes "every text id the program shows has English" checkable: while a guard lives, every
// text lookup of the program is asked of the English catalogue, and what the catalogue cannot
// answer is kept for the test to report. Tests that compare ids go on seeing ids: the guard
// answers nothing unless told to answer in English (screens drawn for people).

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTranslator>

namespace vorn::test {

class TextGuard {
public:
    enum class Answer { Nothing, English };

    // Loads the catalogue file and installs the guard's translator into the application; Ok()
    // says whether the file loaded.
    explicit TextGuard(const QString& catalogue, Answer answer = Answer::Nothing);
    ~TextGuard();
    TextGuard(const TextGuard&) = delete;
    TextGuard& operator=(const TextGuard&) = delete;

    [[nodiscard]] bool Ok() const { return m_loaded; }

    // Also records Qt's warnings of a text with fewer %1, %2 ... than the values given to it,
    // passing every message on to the handler in place. While the guard answers nothing, the
    // program fills in the id itself, so such a warning counts only when the id's English would
    // draw it too. Qt Quick Test puts its own handler in place only once the first test runs and
    // passes nothing on; under it, the guard's handler goes on top at the first lookup made
    // inside a test function (InTestFunctions).
    enum class Watch { Now, InTestFunctions };
    void WatchArgumentWarnings(Watch when = Watch::Now);
    // Ends the watch: from here the guard's handler writes each message itself, and this returns
    // once no message is on its way through it to the handler below. A Qt Quick Test runner calls
    // it before Qt's test log ends, as a message reaching that log after its end aborts the
    // runner. The guard's end does it too, and takes the handler away.
    void StopWatching();

    // What went wrong so far, one line each, sorted; empty when nothing did.
    [[nodiscard]] QStringList Faults() const;
    void Clear();

private:
    class Translator;
    friend class Translator;

    static void InstallHandler();
    void Record(const QString& fault);
    void Looked(const QString& id, const QString& english);
    void CheckArgumentWarning(const QString& message);
    static void OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);

    mutable QMutex m_mutex;
    QSet<QString> m_faults;
    QHash<QString, QString> m_english;  // of each id answered with nothing so far
    bool m_loaded = false;
    bool m_watched = false;  // its handler may be the one in place
    Translator* m_translator = nullptr;
};

}  // namespace vorn::test
