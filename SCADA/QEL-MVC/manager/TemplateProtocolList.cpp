/*
 * Keeps protocols and their device templates in one ordered list, where templates can attach only
 * to protocols added before them.
 */
#include "manager/TemplateProtocolList.h"

#include <ExtQVariant.h>

void TemplateProtocolList::removeProtocols()
{
    m_items.clear();
}

void TemplateProtocolList::addProtocol(const ExtQVariant& definitions)
{
    for (const QString& id : definitions.writtenKeys()) {
        const ExtQVariant& meta = definitions.value(id).value(QStringLiteral("meta"));
        const QString kind = meta.value(QStringLiteral("type")).scalar.toString();
        // Either test is enough: "softPLC_s" is kept whatever its type, other ids need "master".
        if (kind != QLatin1String("master") && id != QLatin1String("softPLC_s"))
            continue;
        m_items.append({id, meta.value(QStringLiteral("name")).scalar.toString(), {}});
    }
}

bool TemplateProtocolList::addTemplate(const QString& protocolId, const QString& templateId, const QString& title)
{
    // The loop runs on after a match because addProtocol does not reject repeated ids.
    bool found = false;
    for (ProtocolItem& item : m_items) {
        if (item.id != protocolId)
            continue;
        item.templates.append({templateId, title});
        found = true;
    }
    return found;
}
