/*
 * Gives one signature line for each method of the two built-in script classes; CompiledScript
 * appends a test's further lines and has the whole list added to the function tree that the
 * generator declares as external functions. Parameters are separated by semicolons, and a line
 * that ends at the parenthesis declares no result.
 */
#pragma once

#include <QString>
#include <QStringList>

// The configurator's built-in classes with the methods a script may call.
inline QStringList messageClassSignatures()
{
    return {QStringLiteral("TMessage.clear()"),
            QStringLiteral("TMessage.activate(id:int32)"),
            QStringLiteral("TMessage.deactivate(id:int32)"),
            QStringLiteral("TMessage.setState(id:int32;on:bool)"),
            QStringLiteral("TMessage.ack(id:int32)"),
            QStringLiteral("TMessage.setUser()"),
            QStringLiteral("TPackage.send(var data:int32;size:int32):bool"),
            QStringLiteral("TPackage.sendIfChanged():bool"),
            QStringLiteral("TPackage.isConnected():bool"),
            QStringLiteral("TPackage.isBusy(var data:int32):bool"),
            QStringLiteral("TPackage.isError():bool"),
            QStringLiteral("TPackage.hasData():bool"),
            QStringLiteral("TPackage.hasDataAck():bool"),
            QStringLiteral("TPackage.ack()")};
}
