#pragma once

#include <QString>

// Whether the id can name a file of the project (scripts, device templates):
// not empty, not starting with ".", only letters, digits, "_", "-" and ".".
bool isFileNameId(const QString& id);
