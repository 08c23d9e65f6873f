/*
 * Construction and destruction are defaulted, so destroying a wire deletes neither end element.
 */
#include "PLCGraphical/PLCConnection.h"

namespace PLCGraphical {

PLCConnection::PLCConnection() = default;

PLCConnection::~PLCConnection() = default;

} // namespace PLCGraphical
