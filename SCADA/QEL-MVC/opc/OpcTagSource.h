#pragma once

#include <QString>

#include <memory>

namespace VELMAR_ORB {
struct OPCTags;
}

// The controller's runtime server as far as the OPC import needs it. The
// connection library installs the real source; until then every browse
// finds no connection.
class OpcTagSource
{
public:
    virtual ~OpcTagSource() = default;

    // Whether the connection to the runtime server is up.
    virtual bool isConnected() const = 0;
    // The tag tree of the OPC server (address and name go out as UTF-8),
    // owned by the caller. Null when the runtime server offers no OPC
    // service (error empty) or the call failed (error says why).
    virtual VELMAR_ORB::OPCTags* browse(const QString& address, const QString& serverName, QString* error) = 0;
};

// Installs (or, with null, removes) the process-wide source.
void setOpcTagSource(std::unique_ptr<OpcTagSource> source);
// The installed source, or one that is never connected.
OpcTagSource* opcTagSource();
// The same, shared: a browse running on another thread keeps it alive.
std::shared_ptr<OpcTagSource> sharedOpcTagSource();
