/*
 * Runs a PascalWrapper over a temporary folder with a recording back end in place of a native one.
 * record and records build script documents, while Project owns the folder and the wrapper and
 * reads back files, messages and recorded calls.
 */
#pragma once

// A script object over a temporary project folder with the recording back end.

#include "scriptfe/RecordingBackEnd.h"

#include "ast/CodeMessageList.h"
#include "script/PascalWrapper.h"
#include "script/ScriptPaths.h"

#include <ExtQVariant.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace DriverTest {

inline ExtQVariant record(const QString &id, const QString &text, const QVariant &changes = 1)
{
    ExtQVariant r;
    r["scriptId"] = id;
    r["text"] = text;
    r["textSRC"] = text;
    r["uncompiledChanges"] = ExtQVariant(changes);
    return r;
}

inline ExtQVariant records(std::initializer_list<ExtQVariant> items)
{
    ExtQVariant list;
    // Made a list before the loop, so an empty initializer still gives a list.
    list.makeList();
    for (const ExtQVariant &item : items)
        list.append(item);
    return list;
}

class Project
{
public:
    Project()
    {
        // Both callbacks capture this, so the Project must stay at one address while the wrapper
        // lives.
        wrapper.reset(new PascalWrapper([this] { return dir.path(); },
                                        [this](CodeMessageList *messages, ExternalRegistry *registry) {
                                            auto backEnd = std::make_unique<RecordingBackEnd>(messages, registry);
                                            // A non-owning view taken before ownership moves to
                                            // the caller; a later factory call replaces it.
                                            fake = backEnd.get();
                                            return std::unique_ptr<NativeBackEnd>(std::move(backEnd));
                                        }));
    }

    QString dof() const { return dir.path() + QStringLiteral("/scripts/DOF/"); }
    bool exists(const QString &relative) const { return QFile::exists(dof() + relative); }
    // A file that can't be opened reads as empty, so use exists() to tell it from an empty file.
    QByteArray read(const QString &relative) const
    {
        QFile f(dof() + relative);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList messageTexts() const
    {
        QStringList out;
        for (const AST::CodeMessage &m : wrapper->messages().messages())
            out << QString::number(m.position.scriptIndex) + QLatin1Char(' ') + m.toString(true);
        return out;
    }
    // Reads through fake, which is null until the factory has run.
    int callCount(const QString &prefix) const
    {
        int n = 0;
        for (const QString &c : fake->calls)
            n += c.startsWith(prefix) ? 1 : 0;
        return n;
    }

    // Declared before wrapper, so the folder is destroyed after it.
    QTemporaryDir dir;
    RecordingBackEnd *fake = nullptr;
    std::unique_ptr<PascalWrapper> wrapper;
};

} // namespace DriverTest
