#pragma once

// What the main-page model tests share: a stand-in service with one connection, a local
// locator with a counting allocator and a recording tracer (fresh per fixture, so its lines
// are what a test counts), and clocks the test steps instead of waiting. The models read the
// service on a worker and publish later: a test waits (bounded) until a model has settled.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "gui/common/detached_work.h"
#include "gui/common/model_context.h"
#include "map_service_locator.h"
#include "qel_common/records/event.h"
#include "recording_tracer.h"
#include "standin_connection.h"

namespace vorn::test {

struct SteppedClock {
    std::chrono::steady_clock::time_point steady{std::chrono::hours(1000)};
    std::time_t wall = 1800000000;

    void Advance(std::chrono::nanoseconds step) {
        steady += step;
        wall += std::chrono::duration_cast<std::chrono::seconds>(step).count();
    }
};

// Runs events until the model has published everything its worker read; false when that took
// longer than the bound.
template <class Model>
bool Settle(Model& model, int boundMs = 60000) {
    QDeadlineTimer deadline(boundMs);
    while (!model.Settled()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(5);
    }
    return true;
}

class ModelFixture {
public:
    explicit ModelFixture(const std::string& scenario) : m_connection(scenario) {
        m_local.Add(ura::IAllocator::iid, &m_allocator);
        m_local.Add(ura::ITracer::iid, &m_tracer);
    }
    // The models' work left behind (the unsubscription, a call still held) ends before the
    // locator, tracer and allocator it uses go: the service goes first, so no call it holds
    // keeps that work waiting.
    ~ModelFixture() {
        qel::gui::SetRemoteLocatorSource({});
        m_connection.Service().Kill();
        if (!qel::gui::WaitForDetachedWork(std::chrono::seconds(30)))
            QTest::qFail("the models' work left behind did not end", __FILE__, __LINE__);
    }

    qel::gui::ModelContext Context() {
        qel::gui::ModelContext context;
        context.root = &m_local;
        // Follows reconnections, as the program's does.
        context.remote = [] { return qel::gui::GetRemoteServiceLocator(); };
        SteppedClock* clock = &m_clock;
        context.clock.steady = [clock] { return clock->steady; };
        context.clock.wall = [clock] { return clock->wall; };
        return context;
    }

    // The model with its timer stopped (each test decides when a tick comes), once it has
    // published what its construction read.
    template <class Model>
    std::unique_ptr<Model> Make() {
        auto model = MakeUnsettled<Model>();
        if (!Settle(*model)) QTest::qFail("the model's first read was never published", __FILE__, __LINE__);
        return model;
    }
    // The same, returned at once.
    template <class Model>
    std::unique_ptr<Model> MakeUnsettled() {
        auto model = std::make_unique<Model>(Context(), nullptr);
        for (QTimer* timer : model->template findChildren<QTimer*>()) timer->stop();
        return model;
    }

    std::size_t Count(const std::string& text) const {
        const auto texts = m_tracer.Texts();
        return static_cast<std::size_t>(std::count_if(
            texts.begin(), texts.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }
    std::size_t ErrorCount(const std::string& text) const {
        const auto lines = m_tracer.Lines();
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& line) {
            return line.level == ura::kTraceError && line.text.find(text) != std::string::npos;
        }));
    }

    // The service dies and the program sees no connection: the remote locator raises.
    void LoseService() {
        m_connection.Service().Kill();
        qel::gui::SetRemoteLocatorSource({});
    }
    // The service is back and the program connects again.
    void RestoreService() {
        m_connection.Service().Start();
        m_connection.Connect();
    }

    std::string Ctl(const std::vector<std::string>& command) { return m_connection.Ctl(command); }
    StandinConnection& Connection() { return m_connection; }
    SteppedClock& Clock() { return m_clock; }

private:
    StandinConnection m_connection;
    CountingAllocator m_allocator;
    RecordingTracer m_tracer;
    MapServiceLocator m_local;
    SteppedClock m_clock;
};

inline qel::Event TaskStateEvent(std::vector<qel::AdditionalField> fields) {
    qel::Event event;
    event.eventName = qel::types::EventName::TaskStateChanged;
    for (auto& field : fields) event.additionalFields.push_back(std::move(field));
    return event;
}

inline qel::AdditionalField Field(qel::types::AdditionalName::Type name, ura::types::variant_t value) {
    qel::AdditionalField field;
    field.name = name;
    field.data = std::move(value);
    return field;
}

}  // namespace vorn::test
