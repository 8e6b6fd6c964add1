/*
 * Unpacks a query request from a QVariant, runs it on the calling thread and emits the events
 * found together with the request's generation.
 */
#include "gui/reports_manager/background_event_loader.h"

#include "ura/trace/trace.h"

namespace qel::gui {

BackgroundEventLoader::BackgroundEventLoader() {
    URA_TRACE(ura::kTraceDebug, "qel::gui::BackgroundEventLoader::BackgroundEventLoader()");
    qRegisterMetaType<QReportsActions>("qel::gui::QReportsActions");
    qRegisterMetaType<QEventList>("qel::gui::QEventList");
}

BackgroundEventLoader::~BackgroundEventLoader() {
    URA_TRACE(ura::kTraceDebug, "virtual qel::gui::BackgroundEventLoader::~BackgroundEventLoader()");
}

void BackgroundEventLoader::loadBatch(const QVariant& actions) {
    URA_TRACE(ura::kTraceDebug, "void qel::gui::BackgroundEventLoader::loadBatch(const QVariant&)");
    QEventList reply;
    reply.events = QSharedPointer<ura::types::vector_t<Event>>::create();
    // Failure is the starting value, so a wrong argument type or a request without actions is
    // answered as failed, with an empty but non-null list; only a query that succeeds clears it.
    reply.failed = true;
    if (actions.canConvert<QReportsActions>()) {
        const QReportsActions request = actions.value<QReportsActions>();
        reply.generation = request.generation;
        if (request.actions) reply.failed = URA_FAILED(request.actions->Query(request.remote.get(), *reply.events));
    }
    Q_EMIT finished(QVariant::fromValue(reply));
}

}  // namespace qel::gui
