#pragma once

#include <QString>

// One finding of a device validation rule: the cell it concerns and the
// error bits the cell gets.
struct ValidationIssue
{
    int row = -1;     // -1: no row
    QString column;   // column id; empty: no column
    QString message;  // already translated
    int level = 2;    // cell error bits; 0 counts as 2

    int cellFlags() const { return level == 0 ? 2 : level; }
};
