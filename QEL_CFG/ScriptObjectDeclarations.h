#pragma once

// How the configuration manager's script objects learn what the configurator
// declares: the built-in function signatures, then the item's types and tag
// trees.

class ConfigurationManager;
class ExtQVariant;
class PascalWrapper;

namespace ScriptObjectDeclarations {

// Empties the script object's declarations and declares the built-in
// functions and the declarations the manager worked out for an item
// ("types", "__typeTags", "tags").
void declare(PascalWrapper* script, const ExtQVariant& declarations);

// Makes the manager's script object initialiser declare with declare().
void install(ConfigurationManager* manager);

} // namespace ScriptObjectDeclarations
