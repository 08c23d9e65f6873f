#pragma once

// Registers the resource tree ":/Crateman/" (the package table's column
// definitions "tables.yaml"); a static library's resources are not
// registered on their own.
void registerCratemanResources();
