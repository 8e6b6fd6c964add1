#pragma once

#include <QObject>

namespace qel::tools {

// An empty object for QML properties that only need an object identity.
class QmlProperty : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
};

}  // namespace qel::tools
