#pragma once

// What PyYAML (/usr/bin/python3) reads from a YAML file or text, handed back
// through JSON.

#include "ChildProcess.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTemporaryDir>

// The document of a YAML file; undefined, with *error set, when PyYAML
// refused it.
inline QJsonValue pyYamlFile(const QString& path, QString* error)
{
    const ProcessOutcome python =
        runProcess(QStringLiteral(SCADA_PYTHON), {QStringLiteral("-c"),
                                                  QStringLiteral("import json, sys, yaml\n"
                                                                 "with open(sys.argv[1], encoding='utf-8') as f:\n"
                                                                 "    print(json.dumps({'doc': yaml.safe_load(f)}))\n"),
                                                  path});
    if (python.exitCode != 0) {
        *error = QString::fromUtf8(python.err);
        return QJsonValue(QJsonValue::Undefined);
    }
    return QJsonDocument::fromJson(python.out).object().value(QStringLiteral("doc"));
}

// The document of YAML text.
inline QJsonValue pyYamlText(const QByteArray& yaml, QString* error)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.yaml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(yaml) != yaml.size()) {
        *error = QStringLiteral("cannot write ") + path;
        return QJsonValue(QJsonValue::Undefined);
    }
    file.close();
    return pyYamlFile(path, error);
}
