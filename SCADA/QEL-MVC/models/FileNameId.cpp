/*
 * Screens ids meant as file names: separators, spaces and ".." fail, while non-Latin letters pass.
 */
#include "models/FileNameId.h"

bool isFileNameId(const QString& id)
{
    if (id.isEmpty() || id.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : id) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('-') && c != QLatin1Char('.'))
            return false;
    }
    return true;
}
