#pragma once

#include <opc/OpcTagSource.h>

// The OPC import's view of the runtime server, over the process's CORBA
// connection. Holds no reference of its own: every browse asks the
// connection for the OPC service, since references die with the connection.
class VelmarOpcSource : public OpcTagSource
{
public:
    bool isConnected() const override;
    VELMAR_ORB::OPCTags* browse(const QString& address, const QString& serverName, QString* error) override;
};
