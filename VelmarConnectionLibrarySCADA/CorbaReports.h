#pragma once

// Internal to the library: the report lines of caught exceptions and the
// debug trace file.

#include "CorbaExceptionReport.h"

#include <iosfwd>
#include <string>

namespace Velmar {

// Appends a line to "AEMessage.log" while "AEMessage.lg" exists in the
// working directory (asked once per process).
void traceLine(const std::string& text);

// The address as it goes into a corbaloc text: an IPv6 address in brackets.
std::string corbalocHost(const std::string& address);

} // namespace Velmar
