#pragma once

#include "manager/TemplatesModelInterface.h"

// The protocol items of the templates tree kept as a plain list, for users
// of the manager that have no templates tree model.
class TemplateProtocolList : public TemplatesModelInterface
{
public:
    void removeProtocols() override;
    void addProtocol(const ExtQVariant& definitions) override;
    QList<ProtocolItem> protocolItems() const override { return m_items; }

    // Appends a device template to every protocol item of that id; false
    // when there is none.
    bool addTemplate(const QString& protocolId, const QString& templateId, const QString& title);

private:
    QList<ProtocolItem> m_items;
};
