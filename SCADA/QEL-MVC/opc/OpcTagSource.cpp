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

std::unique_ptr<OpcTagSource>& installed()
{
    static std::unique_ptr<OpcTagSource> source;
    return source;
}

} // namespace

void setOpcTagSource(std::unique_ptr<OpcTagSource> source)
{
    installed() = std::move(source);
}

OpcTagSource* opcTagSource()
{
    static NotConnectedSource notConnected;
    return installed() ? installed().get() : &notConnected;
}
