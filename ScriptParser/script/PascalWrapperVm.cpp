// Script object: the VM code target, its program and the completion context.

#include "script/PascalWrapper.h"
#include "script/PascalWrapperPrivate.h"

#include "vm/ExternalRegistry.h"

void PascalWrapper::setCodeTarget(CodeTarget target)
{
    d->codeTarget = target;
}

PascalWrapper::CodeTarget PascalWrapper::codeTarget() const
{
    return d->codeTarget;
}

void PascalWrapper::addVariable(const QString &name, const QString &typeName)
{
    if (d->declarationsTree.kind != ExtQVariant::Map)
        d->declarationsTree.makeMap();
    d->declarationsTree[name] = ExtQVariant(typeName);
}

void PascalWrapper::setScriptRecords(const ExtQVariant &records)
{
    d->scriptRecords = records;
}

const ExtQVariant &PascalWrapper::scriptRecords() const
{
    return d->scriptRecords;
}

bool PascalWrapper::compileSource(const QString &text, bool defaultResult)
{
    if (text.isEmpty())
        return defaultResult;
    ExtQVariant records;
    records.makeList();
    if (d->scriptRecords.kind == ExtQVariant::List) {
        for (const ExtQVariant &record : d->scriptRecords.itemList)
            records.append(record);
    }
    ExtQVariant record;
    record.makeMap();
    record[QStringLiteral("text")] = ExtQVariant(text);
    records.append(record);
    return compile(records);
}

bool PascalWrapper::parseSource(const QString &)
{
    return false;
}

bool PascalWrapper::compileVm(const ExtQVariant &)
{
    return false;
}

QString PascalWrapper::vmSource(const QString &text, int, bool)
{
    return text;
}

const ExternalRegistry &PascalWrapper::vmProgram() const
{
    return *d->externalRegistry;
}

bool PascalWrapper::isRunnable() const
{
    return d->externalRegistry->ready;
}

void PascalWrapper::copyProgramTo(ExternalRegistry &) const
{
}

QByteArray PascalWrapper::programStream() const
{
    return QByteArray();
}

bool PascalWrapper::writeProgramStream(const QString &, QString *) const
{
    return false;
}

QStringList PascalWrapper::functionNames() const
{
    return QStringList();
}

void PascalWrapper::setCompletion(bool on)
{
    d->completion = on;
}

bool PascalWrapper::completion() const
{
    return d->completion;
}

bool PascalWrapper::hasNameList() const
{
    return false;
}

QStringList PascalWrapper::nameList() const
{
    return QStringList();
}

const TypeDef *PascalWrapper::completionType() const
{
    return nullptr;
}

const TypeDef *PascalWrapper::parentType(const TypeDef *)
{
    return nullptr;
}

const TypeDef *PascalWrapper::firstContainedType(const TypeDef *)
{
    return nullptr;
}

QStringList PascalWrapper::memberNames(const TypeDef *) const
{
    return QStringList();
}

QStringList PascalWrapper::completionWords(const TypeDef *) const
{
    return QStringList();
}

bool PascalWrapper::lastCallable(Callable &) const
{
    return false;
}
