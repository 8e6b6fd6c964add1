/*
 * Gives C++ callers a plain method that raises the QML-facing signal.
 */
#include "gui/vorn_gui/signal_bridge.h"

namespace qel::gui {

SignalBridge::SignalBridge() : QObject(nullptr) {}

SignalBridge::~SignalBridge() = default;

void SignalBridge::EmitShowWindow() { Q_EMIT showWindow(); }

}  // namespace qel::gui
