/*
 * Shows a client's parameters and its ini text side by side and moves them between the widgets, a
 * project entry and a settings file. The parameters live in the model and the text in the text
 * box; only the name is kept in a field of its own. User changes in either half reach userEdit,
 * which emits edited unless the quiet flag shows that a load is running.
 */
#include "ClientInfo.h"

#include "ClientTemplates.h"
#include "InstallationFiles.h"
#include "WksResources.h"

#include <CustomSplitter.h>
#include <ExtQVariant.h>
#include <ParamsView.h>
#include <TableDelegate.h>
#include <definitions/TreeItemConfig.h>
#include <params/ParamsModel.h>

#include <QHBoxLayout>
#include <QScopedValueRollback>
#include <QSettings>
#include <QTextEdit>

ClientInfo::ClientInfo(const QString& id, QWidget* parent)
    : QWidget(parent)
    , m_definition(std::make_unique<TreeItemConfig>())
{
    // Has to run before the load below, which reads a path inside the resources.
    initWksResources();
    ExtQVariant document;
    document.load(QStringLiteral(":/WKS_CFG/tables/clients.yaml"));
    m_definition->loadDefinition(document, QStringLiteral("device"), {}, {}, 0, QString());

    m_model = new ParamsModel(this);
    m_model->setDefinition(m_definition.get());
    m_model->importFromVariant(ExtQVariant(), false, true);

    m_view = new ParamsView(this);
    m_view->setItemDelegate(new TableDelegate(m_view));
    m_view->setModel(m_model);
    m_view->expandAll();
    // The titles are fixed: fit them once.
    m_view->resizeColumnToContents(0);

    m_text = new QTextEdit(this);
    m_text->setAcceptRichText(false);

    auto* splitter = new CustomSplitter(this);
    splitter->addWidget(m_view);
    splitter->addWidget(m_text);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    // Connected after the first import, so filling the model during construction emits no edited
    // signal.
    connect(m_model, &QAbstractItemModel::dataChanged, this, &ClientInfo::userEdit);
    connect(m_text, &QTextEdit::textChanged, this, &ClientInfo::userEdit);

    setName(id);
}

ClientInfo::~ClientInfo()
{
    // The view and the model read the definition: both go before it does.
    delete m_view;
    // Left to QWidget's destructor, the children would be deleted only after the members,
    // m_definition among them, are gone.
    delete m_model;
}

void ClientInfo::userEdit()
{
    if (!m_quiet)
        emit edited();
}

void ClientInfo::setName(const QString& id)
{
    m_name = id;
}

QString ClientInfo::name() const
{
    return m_name;
}

void ClientInfo::loadFromTree(const ExtQVariant& entry)
{
    // Restores the former value on every way out; both the model import and setPlainText would
    // otherwise report user edits.
    const QScopedValueRollback<bool> quiet(m_quiet, true);
    setName(entry.value(QStringLiteral("name")).scalarText());
    m_model->importFromVariant(entry.value(QStringLiteral("params")), false, true);
    m_view->expandAll();
    m_text->setPlainText(entry.value(QStringLiteral("text")).scalarText());
}

void ClientInfo::saveToTree(ExtQVariant& entry) const
{
    // Starts from an empty map, so keys the entry held before are dropped.
    entry = ExtQVariant();
    entry.setKind(ExtQVariant::Map);
    entry[QStringLiteral("name")] = m_name;
    entry[QStringLiteral("params")] = m_model->exportToVariant(true);
    entry[QStringLiteral("text")] = m_text->toPlainText();
}

void ClientInfo::loadFromSettings(QSettings& settings, const QStringList& sections)
{
    QStringList lines;
    for (const QString& section : sections) {
        if (!hasIniGroup(settings, section))
            continue;
        lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        settings.beginGroup(section);
        // Lists only keys directly in the group; those of nested groups are not taken over.
        const QStringList keys = settings.childKeys();
        for (const QString& key : keys)
            lines.append(key + QLatin1Char('=') + ClientTemplates::settingText(settings.value(key)));
        settings.endGroup();
        // Ends each group with an empty line: [A] with k=1 gives "[A]", "k=1" and "".
        lines.append(QString());
    }
    setIniText(lines.join(QStringLiteral("\r\n")));
}

ParamsModel* ClientInfo::paramsModel() const
{
    return m_model;
}

QString ClientInfo::iniText() const
{
    // QTextEdit hands line breaks back as "\n", even where setIniText was given "\r\n".
    return m_text->toPlainText();
}

void ClientInfo::setIniText(const QString& text)
{
    const QScopedValueRollback<bool> quiet(m_quiet, true);
    m_text->setPlainText(text);
}
