/*
 * Backs the connection object with fixed answers: the startup data is ignored, and a caller asking
 * for the remote locator gets a null pointer, which it must test before use.
 */
#include "gui/vorn_gui/product_connection_placeholder.h"

namespace qel::gui {

namespace {
std::atomic<bool> g_deletedLibsFound{false};
}

ProductConnection::ProductConnection(ura::IServiceLocator* rootLocator, const qel::loader::StartupData& startupData,
                                     QObject* parent)
    : QObject(parent), m_rootLocator(rootLocator) {
    (void)startupData;
}

ProductConnection::~ProductConnection() = default;

ura::objptr_t<ura::IServiceLocator> ProductConnection::GetRemoteServiceLocator() { return {}; }

bool ProductConnection::WereDeletedLibsFound() { return g_deletedLibsFound.load(std::memory_order_acquire); }

}  // namespace qel::gui
