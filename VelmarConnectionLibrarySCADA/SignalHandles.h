#pragma once

#include <boost/signals2/connection.hpp>

namespace Velmar {

// Ends one subscription of any of the library's signals; a handle that is
// already disconnected (its signal gone) is left as it is.
void disconnectHandle(boost::signals2::connection handle);

} // namespace Velmar
