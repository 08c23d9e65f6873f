#pragma once

// Shared by the corpus tests: the programs of a folder and how two outputs
// are compared.

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <string>
#include <vector>

// The base names of the *.st files of a folder, sorted.
inline std::vector<std::string> corpusProgramNames(const QString& folder)
{
    std::vector<std::string> names;
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.st")}, QDir::Files, QDir::Name);
    for (const QString& file : files)
        names.push_back(QFileInfo(file).completeBaseName().toStdString());
    return names;
}

// "line N: <label> 'a' / twin 'b'" for the first line that differs.
inline std::string firstDifference(const QByteArray& actual, const QByteArray& twin, const char* label)
{
    const QList<QByteArray> a = actual.split('\n');
    const QList<QByteArray> b = twin.split('\n');
    const int n = std::max(a.size(), b.size());
    for (int i = 0; i < n; ++i) {
        const QByteArray left = i < a.size() ? a[i] : QByteArray("<end of output>");
        const QByteArray right = i < b.size() ? b[i] : QByteArray("<end of output>");
        if (left != right)
            return "line " + std::to_string(i + 1) + ": " + label + " '" + left.toStdString() + "' / twin '"
                   + right.toStdString() + "'";
    }
    return "no line differs";
}

using OutputWords = QList<QList<QByteArray>>;

// Blank-separated words per line; blank lines at the end do not count.
inline OutputWords outputWords(const QByteArray& text)
{
    OutputWords lines;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray simple = line.simplified();
        lines.append(simple.isEmpty() ? QList<QByteArray>() : simple.split(' '));
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
