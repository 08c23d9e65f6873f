#pragma once

// Connection texts hold passwords; nothing the database entries print may
// show one. A connection text has the form "<back end>:key=value;..."; a
// value may be quoted with ' (a doubled '' is one quote) or, for ODBC, put
// in braces.

#include <string>
#include <vector>

namespace DatabaseSecrets {

// The values of the password keys ("password", "pwd", "passwd", letter case
// ignored), in every written form the back ends may repeat: as read, as
// written in the text and without ODBC braces. Empty values are left out.
std::vector<std::string> passwordsOf(const std::string& connectionText);

// text with every occurrence of each secret replaced by "***", longest
// secrets first.
std::string hide(std::string text, const std::vector<std::string>& secrets);

} // namespace DatabaseSecrets
