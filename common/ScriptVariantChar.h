#pragma once

// The target of a string char value. A host may point value.ch at a
// character it keeps alive itself; a reference made from a string value
// instead shares that string's text holder and names the character by its
// index (payload bytes behind the pointer), so it stays valid whatever
// later happens to the string: the text may grow, be replaced or go away.

#include "ScriptVariant.h"

#include <memory>
#include <string>

// The designated character, or null when there is none.
char* stringCharTarget(const ScriptVariant& v);
// v becomes a string char designating character index of *text (none when
// text is null or index lies outside it).
void setStringCharRef(ScriptVariant& v, const std::shared_ptr<std::string>& text, int index);
