#pragma once

// Shared by the preset file and preset area tests.

#include "ChildProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QString>

using PresetPairs = QList<QPair<QString, QString>>;

// The preset file at path as PyYAML reads it: each entry's two texts.
// error gets what went wrong when PyYAML did not read a list of pairs.
inline PresetPairs presetPairsReadByPyYaml(const QString& path, QString* error)
{
    const ProcessOutcome run = runProcess(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import json, sys, yaml\n"
                        "print(json.dumps(yaml.safe_load(open(sys.argv[1], encoding='utf-8'))))\n"),
         path});
    if (run.exitCode != 0) {
        *error = QString::fromUtf8(run.err);
        return {};
    }
    PresetPairs pairs;
    for (const QJsonValue& entry : QJsonDocument::fromJson(run.out).array()) {
        const QJsonArray pair = entry.toArray();
        if (pair.size() != 2 || !pair.at(0).isString() || !pair.at(1).isString())
            *error = QStringLiteral("not a pair of texts: ") + QString::fromUtf8(run.out);
        pairs.append({pair.at(0).toString(), pair.at(1).toString()});
    }
    return pairs;
}

inline bool writePresetFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
