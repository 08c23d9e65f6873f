#pragma once

// The loose wire twin's client side against one object, from a GoogleTest
// test whose target defines VELMAR_CORBA_WIRE_TWIN_PEER.

#include "corba_peer_process.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QString>
#include <QStringList>

#include <string>

// The peer's answer per scenario.
inline QMap<QString, QString> callFromPeer(const std::string& ior, const QStringList& scenarios)
{
    QString error;
    const auto results = CorbaPeerProcess::callWireTwin(QStringLiteral(VELMAR_CORBA_WIRE_TWIN_PEER),
                                                        QString::fromStdString(ior), scenarios, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return results;
}
