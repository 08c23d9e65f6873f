/*
 * Hands the type on to PLCGraphicalElement and adds no state.
 */
#include "PLCGraphical/LADElement.h"

namespace PLCGraphical {

LADElement::LADElement(int type)
    : PLCGraphicalElement(type)
{
}

LADElement::~LADElement() = default;

} // namespace PLCGraphical
