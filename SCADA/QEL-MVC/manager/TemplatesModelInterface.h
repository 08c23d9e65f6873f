#pragma once

#include <QList>
#include <QString>

class ExtQVariant;

// What the configuration manager needs of the device-templates tree: the
// protocol items at its top and the device templates under each of them.
class TemplatesModelInterface
{
public:
    struct Entry
    {
        QString id;
        QString title;
    };
    struct ProtocolItem
    {
        QString id;
        QString title;
        QList<Entry> templates;
    };

    virtual ~TemplatesModelInterface() = default;

    // Deletes every protocol item with its templates.
    virtual void removeProtocols() = 0;
    // One protocol item per definition whose meta `type` is "master" or whose
    // id is "softPLC_s", in the order of the definitions map.
    virtual void addProtocol(const ExtQVariant& definitions) = 0;
    // The protocol items at the top, in order.
    virtual QList<ProtocolItem> protocolItems() const = 0;
};
