#pragma once

// Runs the reports page's store queries on a worker thread so the window stays responsive
// while the service answers. One reply per request, in request order; each reply carries its
// request's generation so the requester can drop answers it no longer wants.

#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QVariant>

#include "gui/reports_manager/reports_actions.h"
#include "qel_common/records/event.h"
#include "ura/rtl/objclient.h"
#include "ura/types/vector.h"

namespace qel::gui {

// A query on its way to the loader. The requester builds `actions` completely and never
// touches it after sending.
struct QReportsActions {
    QSharedPointer<ReportsActions> actions;
    qint64 generation = 0;
    // Where to send the query; null stands for no connection.
    ura::objptr_t<ura::IServiceLocator> remote;
};

// The answer to one request.
struct QEventList {
    QSharedPointer<ura::types::vector_t<Event>> events;
    qint64 generation = 0;
    // The query failed: the list is not the end of the data, only all that could be read.
    bool failed = false;
};

class BackgroundEventLoader : public QObject {
    Q_OBJECT
public:
    BackgroundEventLoader();
    ~BackgroundEventLoader() override;

Q_SIGNALS:
    void finished(const QVariant& eventList);

public Q_SLOTS:
    // Expects a QReportsActions; anything else gets an empty failed reply without a query.
    void loadBatch(const QVariant& actions);
};

}  // namespace qel::gui

Q_DECLARE_METATYPE(qel::gui::QReportsActions)
Q_DECLARE_METATYPE(qel::gui::QEventList)
