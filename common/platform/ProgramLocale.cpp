/*
 * Sets Qt's default locale, then the C library's, with LC_NUMERIC last because LC_ALL overwrites
 * it.
 */
#include "ProgramLocale.h"

#include <QLocale>

#include <clocale>

void applyProgramLocale()
{
    QLocale::setDefault(QLocale(QLocale::Russian));
    if (!std::setlocale(LC_ALL, "ru_RU.UTF-8"))
        std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
}
