#pragma once

#include <QString>

// The workstation id of a signal or message: the device id path with every
// run of "[", "]" and "/" made one "_" and every "%" made "_", then "@" and
// the id unchanged.
QString makeArmId(const QString& path, const QString& id);
