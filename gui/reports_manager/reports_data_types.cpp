/*
 * Makes four models creatable from QML and registers three value types with Qt's metatype system,
 * so that they can be carried as arguments of queued signals.
 */
#include "gui/reports_manager/reports_data_types.h"

#include <QtQml>

#include "gui/reports_manager/background_event_loader.h"
#include "gui/reports_manager/components_info_model.h"
#include "gui/reports_manager/event_model.h"
#include "gui/reports_manager/events_list_model.h"
#include "gui/reports_manager/statistics_provider_model.h"

namespace qel::gui {

void RegisterReportsDataTypes() {
    // Pages import the models by this text and version 1.0, so a change here must be made in their
    // import lines too.
    constexpr const char* kUri = "yr.qt.application.reportsData";
    qRegisterMetaType<QReportsActions>("qel::gui::QReportsActions");
    qRegisterMetaType<QEventList>("qel::gui::QEventList");
    qRegisterMetaType<DetailedEventInfo>("qel::gui::DetailedEventInfo");
    const int id = qmlRegisterType<ComponentsInfoModel>(kUri, 1, 0, "ComponentsInfoModel");
    Q_ASSERT(id >= 0);
    const int statistics = qmlRegisterType<StatisticsProviderModel>(kUri, 1, 0, "StatisticsProviderModel");
    Q_ASSERT(statistics >= 0);
    const int list = qmlRegisterType<EventsListModel>(kUri, 1, 0, "EventsListModel");
    Q_ASSERT(list >= 0);
    const int details = qmlRegisterType<EventModel>(kUri, 1, 0, "EventModel");
    Q_ASSERT(details >= 0);
    // Q_ASSERT compiles to nothing in release builds, which would leave the four ids unused and
    // raise warnings.
    Q_UNUSED(list)
    Q_UNUSED(details)
    Q_UNUSED(id)
    Q_UNUSED(statistics)
}

}  // namespace qel::gui
