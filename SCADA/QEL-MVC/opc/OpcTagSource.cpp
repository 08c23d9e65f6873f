/*
 * Keeps one process-wide OPC tag source and falls back to one that is never connected, so callers
 * need no null check.
 */
#include "opc/OpcTagSource.h"

#include <utility>

namespace {

class NotConnectedSource : public OpcTagSource
{
public:
    bool isConnected() const override { return false; }

    VELMAR_ORB::OPCTags* browse(const QString&, const QString&, QString* error) override
    {
        if (error)
            *error = QStringLiteral("PLC not connected");
        return nullptr;
    }
};

std::shared_ptr<OpcTagSource>& installed()
{
    static std::shared_ptr<OpcTagSource> source;
    return source;
}

} // namespace

void setOpcTagSource(std::unique_ptr<OpcTagSource> source)
{
    installed() = std::move(source);
}

OpcTagSource* opcTagSource()
{
    // The shared pointer is released on return, so the raw pointer holds only while this source
    // stays installed.
    return sharedOpcTagSource().get();
}

std::shared_ptr<OpcTagSource> sharedOpcTagSource()
{
    static const std::shared_ptr<OpcTagSource> notConnected = std::make_shared<NotConnectedSource>();
    return installed() ? installed() : notConnected;
}
