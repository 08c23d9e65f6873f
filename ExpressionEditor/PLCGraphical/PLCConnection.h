#pragma once

#include <QGraphicsPathItem>

namespace PLCGraphical {

class PLCGraphicalElement;

// A wire from an output port to an input port. Pen and path are set by the
// editor; the end elements are not owned.
class PLCConnection : public QGraphicsPathItem
{
public:
    PLCConnection();
    ~PLCConnection() override;

    PLCGraphicalElement* fromElement = nullptr;
    PLCGraphicalElement* toElement = nullptr;
    int fromPort = 0;
    int toPort = 0;
};

} // namespace PLCGraphical
