/*
 * Answers the OPC import by passing each browse to the OPC service that the process's CORBA
 * connection looks up anew. Connection state and references stay with the singleton, so the class
 * has no state to renew after a reconnect. CORBA failures become an error text and a null result.
 */
#include "VelmarOpcSource.h"

#include "CorbaMainObjectSingleton.h"

#include <QByteArray>

namespace {

QString notConnected()
{
    return QStringLiteral("PLC not connected");
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

bool VelmarOpcSource::isConnected() const
{
    return CorbaMainObjectSingleton::getInstance().IsConnected();
}

// The caller owns the returned tags. A null result can leave the error untouched: that happens
// when the connection stands but offers no usable OPC service.
VELMAR_ORB::OPCTags* VelmarOpcSource::browse(const QString& address, const QString& serverName, QString* error)
{
    CorbaMainObjectSingleton& connection = CorbaMainObjectSingleton::getInstance();
    if (!connection.IsConnected()) {
        setError(error, notConnected());
        return nullptr;
    }
    // Named variables, because the constData pointers must stay valid during the remote call.
    const QByteArray addressText = address.toUtf8();
    const QByteArray nameText = serverName.toUtf8();
    try {
        VELMAR_ORB::VelmarOPCProtocol_var opc = connection.GetVelmarOPCProtocol();
        if (CORBA::is_nil(opc)) {
            // Lost between the two questions: say so rather than nothing.
            if (!connection.IsConnected())
                setError(error, notConnected());
            return nullptr;
        }
        return opc->BrowseTags(addressText.constData(), nameText.constData());
    } catch (const CORBA::SystemException& e) {
        // Null when omniORB has no name for the minor code; the number is shown then, as in "CORBA
        // exception NO_RESOURCES (0)".
        const char* minor = e.NP_minorString();
        setError(error, QStringLiteral("CORBA exception %1 (%2)")
                            .arg(QString::fromLatin1(e._name()),
                                 minor ? QString::fromLatin1(minor) : QString::number(e.minor())));
    } catch (const CORBA::Exception& e) {
        setError(error, QStringLiteral("CORBA exception %1").arg(QString::fromLatin1(e._name())));
    } catch (const omniORB::fatalException& e) {
        // Not derived from CORBA::Exception, so it needs its own handler.
        setError(error, QStringLiteral("CORBA fatal error %1").arg(QString::fromLocal8Bit(e.errmsg())));
    }
    return nullptr;
}
