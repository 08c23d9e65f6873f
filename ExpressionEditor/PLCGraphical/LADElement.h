/*
 * Adds a pure virtual elementName() to PLCGraphicalElement, so only subclasses that define it can
 * be created.
 */
#pragma once

#include "PLCGraphical/PLCGraphicalElement.h"

namespace PLCGraphical {

// Abstract ladder element.
class LADElement : public PLCGraphicalElement
{
public:
    explicit LADElement(int type);
    ~LADElement() override;

    virtual QString elementName() const = 0;
};

} // namespace PLCGraphical
