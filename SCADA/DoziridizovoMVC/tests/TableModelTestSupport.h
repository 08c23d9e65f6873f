/*
 * Gives table model tests a collector for Qt's warnings and a helper that builds one column
 * definition, adjusted after its default is set.
 */
#pragma once

#include "ItemTreeTestSupport.h"

#include "models/DeviceTableModel.h"
#include "params/ParamsModel.h"

#include <QStringList>
#include <QtGlobal>

#include <functional>

// Collects the warnings QAbstractItemModelTester reports while alive.
class ModelWarnings
{
public:
    ModelWarnings()
    {
        list().clear();
        previous = qInstallMessageHandler(&ModelWarnings::handle);
    }
    ~ModelWarnings() { qInstallMessageHandler(previous); }
    QStringList messages() const { return list(); }

private:
    // Static because a message handler is a plain function without an object. Collectors therefore
    // share one list, and constructing another clears what an earlier one gathered.
    static QStringList& list()
    {
        static QStringList messages;
        return messages;
    }
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        // Debug and info texts are dropped, not passed on to the previous handler.
        if (type != QtDebugMsg && type != QtInfoMsg)
            list().append(text);
    }
    QtMessageHandler previous = nullptr;
};

inline TreeItemConfigField column(const QString& id, const QVariant& defaultValue = QVariant(),
                                  const std::function<void(TreeItemConfigField&)>& adjust = {})
{
    TreeItemConfigField field = makeField(id, defaultValue);
    if (adjust)
        adjust(field);
    return field;
}
