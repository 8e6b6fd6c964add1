#pragma once

#include <QObject>
#include <QPointF>

namespace qel::tools {

// The mouse position for the QML ("mousePosition").
class CursorPosProvider : public QObject {
    Q_OBJECT

public:
    explicit CursorPosProvider(QObject* parent = nullptr);
    ~CursorPosProvider() override;

public Q_SLOTS:
    // Global position, in the desktop's coordinates.
    QPointF cursorPos();
};

}  // namespace qel::tools
