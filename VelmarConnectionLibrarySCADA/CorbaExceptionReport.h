#pragma once

// The report line of a caught CORBA or omniORB exception, shared by the
// connection library and the tag clients that call the server themselves.

#include <iosfwd>
#include <string>

namespace Velmar {

enum class FatalLayout { OneLine, FourLines };

// The text of the exception being handled, without a line end (the four
// lines of a fatal exception joined by line ends). Call only inside a catch.
std::string caughtExceptionText(FatalLayout layout = FatalLayout::OneLine);

// Writes the line for the exception being handled to the standard error
// stream, and the same text to `copy` when given. Call only inside a catch.
void reportCaughtException(std::ostream* copy = nullptr, FatalLayout layout = FatalLayout::OneLine);

} // namespace Velmar
