/*
 * Asks Qt for the cursor anew at each call; movement is not signalled.
 */
#include "gui/vorn_gui/cursor_pos_provider.h"

#include <QCursor>

namespace qel::tools {

CursorPosProvider::CursorPosProvider(QObject* parent) : QObject(parent) {}

CursorPosProvider::~CursorPosProvider() = default;

// QCursor gives whole pixels, so the result has no fraction.
QPointF CursorPosProvider::cursorPos() { return QPointF(QCursor::pos()); }

}  // namespace qel::tools
