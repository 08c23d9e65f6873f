#pragma once

// The native corpus: the scripts of programs/ and samples/, with the type
// trees some of them compile against.

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QString>

inline QString nativeTestFolder()
{
    return QStringLiteral(SCADA_SOURCE_DIR "/ScriptParser/tests/native");
}

struct CorpusScript
{
    QString path;
    QString name;     // file base name
    QString typeTree; // empty: none
};

inline QList<CorpusScript> nativeCorpusScripts()
{
    QList<CorpusScript> scripts;
    for (const char* folder : {"programs", "samples"}) {
        const QDir dir(nativeTestFolder() + QLatin1Char('/') + QLatin1String(folder));
        for (const QString& file : dir.entryList({QStringLiteral("*.st")}, QDir::Files, QDir::Name)) {
            CorpusScript script{dir.filePath(file), QFileInfo(file).completeBaseName(), QString()};
            if (dir.exists(script.name + QStringLiteral(".yaml")))
                script.typeTree = dir.filePath(script.name + QStringLiteral(".yaml"));
            else if (file == QLatin1String("tags_x.st"))
                script.typeTree = nativeTestFolder() + QStringLiteral("/fixtures/type_tree.yaml");
            scripts << script;
        }
    }
    return scripts;
}
