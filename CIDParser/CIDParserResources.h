#pragma once

// Registers the resource tree "/CIDParser" (the translation module
// CIDParser/CIDParser.qm). Safe to call again.
void registerCIDParserResources();
