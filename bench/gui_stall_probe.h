#pragma once

// The one way a bench measures a GUI-thread stall: a 5 ms timer on the GUI thread whose
// lateness is recorded. Start it on the GUI thread; read it there. Beside it, the one way a
// bench waits on the GUI thread: the events keep being handled, so the probe keeps ticking.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstdint>

namespace vorn::bench {

class GuiStallProbe : public QObject {
public:
    static constexpr int kIntervalMs = 5;

    explicit GuiStallProbe(QObject* parent = nullptr) : QObject(parent) {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kIntervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const std::int64_t now = m_clock.nsecsElapsed();
            const std::int64_t late = now - m_last - std::int64_t{kIntervalMs} * 1000000;
            m_longestNs = std::max(m_longestNs, late);
            m_last = now;
        });
    }
    void Start() {
        m_longestNs = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void Stop() { m_timer.stop(); }
    // The longest lateness of a probe tick since Start, in milliseconds.
    [[nodiscard]] double LongestStallMs() const { return static_cast<double>(m_longestNs) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::int64_t m_last = 0;
    std::int64_t m_longestNs = 0;
};

// Handles events until done() holds; the milliseconds it took, or -1 once limitMs passed.
template <class Done>
double RunEventsUntil(Done done, qint64 limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

}  // namespace vorn::bench
