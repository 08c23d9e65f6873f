#pragma once

#include <QStringList>

namespace PLCGraphical {

// Outcome of one program check.
struct ValidationResult
{
    bool valid = true;
    QStringList errors;
    QStringList warnings;
};

} // namespace PLCGraphical
