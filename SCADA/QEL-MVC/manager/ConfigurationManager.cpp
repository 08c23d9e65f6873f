/*
 * Owns the configuration, template and script trees together with the item definitions they point
 * to, and keeps their modified and validity flags. Definition documents are read from YAML,
 * adjusted in memory and handed to the TreeItemConfigManager, which builds the definitions from
 * them; the protocol documents also go to the templates model. The constructor creates the
 * managers, then the models, then the signal connections, and loads the definitions last, because
 * loading already works on the models. Messages and script changes from the trees are passed on
 * through this object, and the choice lists are made from what was loaded.
 */
#include "manager/ConfigurationManager.h"

#include "manager/PascalWrapperInitializerCM.h"
#include "models/TreeModelConfiguration.h"
#include "models/TreeModelTemplates.h"
#include "registry/TreeItemConfigManager.h"
#include "scripts/TreeModelScripts.h"

#include <definitions/TreeItemConfig.h>
#include <definitions/TreeItemConfigField.h>
#include <internal/MetaDefinitionResources.h>
#include <items/ConfigurationItem.h>
#include <models/NotificationsListModel.h>
#include <validation/ValidationNotice.h>

#include <DataFolder.h>
#include <LogContext.h>

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QSettings>

namespace {

const QString kInternal = QStringLiteral(":/SCADA/internal/");
const QString kSoftPlc = QStringLiteral("softPLC_s");
const QString kMessages = QStringLiteral("message_m");

// Every document enters as a map, also one that cannot be opened. Where the
// text reads to another tree than YAML's, the manager's messages say so.
ExtQVariant readDocument(const QString& path, ConfigurationManager* manager)
{
    ExtQVariant document;
    DocumentDiagnostics diagnostics;
    // After a failed load the node is reset, so that nothing read up to the failure is used. The
    // diagnostics are reported in both cases.
    if (!document.load(path, ExtQVariant::BySuffix, nullptr, &diagnostics))
        document = ExtQVariant();
    manager->reportDocumentDiagnostics(diagnostics);
    // Only an empty document is turned into a map; one with content of another kind keeps it.
    if (document.kind != ExtQVariant::Map && document.isEmpty())
        document.setKind(ExtQVariant::Map);
    return document;
}

QFileInfoList yamlFiles(const QString& folder)
{
    // Sorting by name fixes the load order, which decides the file that counts as the first owner
    // of a title when two share it.
    return QDir(folder).entryInfoList({QStringLiteral("*.yaml")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
}

QString metaText(const ExtQVariant& document, const QString& key)
{
    return document.value(QStringLiteral("meta")).value(key).scalar.toString();
}

const QStringList& companionSuffixes()
{
    // The first suffix is empty and stands for the section itself, so "table-soft" is handled
    // together with "table-soft-telecontrol-values" and "table-soft-addresses".
    static const QStringList suffixes{QString(), QStringLiteral("-telecontrol-values"), QStringLiteral("-addresses")};
    return suffixes;
}

// Overwrites the target section and its companions without asking whether the source has them: a
// section missing there also replaces the one in the copy.
void replaceSections(ExtQVariant& copy, const ExtQVariant& source, const QString& target, const QString& from)
{
    for (const QString& suffix : companionSuffixes())
        copy[target + suffix] = source.value(from + suffix);
}

} // namespace

void ConfigurationManager::reportDocumentDiagnostics(const DocumentDiagnostics& diagnostics)
{
    for (const DocumentDiagnostic& diagnostic : diagnostics)
        emit Message(diagnostic.toString(), QString(), diagnostic.severity == DocumentDiagnostic::Warning ? 4 : 3);
}

const char* const ConfigurationManager::SettingsFile = "Doziridizovo.ini";
const char* const ConfigurationManager::TransferPasswordKey = "Controller/configFtpPass";

ConfigurationManager::ConfigurationManager(QObject* parent)
    : QObject(parent)
    , m_projectFileName(QString::fromLatin1(TreeModelConfiguration::ProjectFileName))
{
    initMetaDefinitionResources();
    m_controllerVariants.setKind(ExtQVariant::Map);
    m_protocolDefinitions.setKind(ExtQVariant::Map);

    // Both objects come before the models: the models receive the initializer in their
    // constructors, and initModel() takes definitions from the config manager.
    m_itemConfigManager = std::make_unique<TreeItemConfigManager>();
    m_initializer = std::make_unique<PascalWrapperInitializerCM>(this);

    // Connects its own rowsMoved to rowsHasMoved: a moved script saves the library.
    m_scriptsModel = new TreeModelScripts(m_initializer.get(), this);

    // Created before the configuration model, which takes it as a constructor argument.
    m_templatesModel = new TreeModelTemplates(m_initializer.get(), this);
    m_configurationModel = new TreeModelConfiguration(m_initializer.get(), m_templatesModel, this);
    m_notifications = new NotificationsListModel(this);

    initModel(m_configurationModel);
    initModel(m_templatesModel);
    initModel(m_scriptsModel);
    m_configurationModel->modelType = 1;
    m_templatesModel->modelType = 2;
    m_scriptsModel->modelType = 3;

    // By id path: a renamed template changes the references of its own protocol only.
    connect(m_templatesModel, &CommonTreeModel::idPathChanged, m_configurationModel,
            &TreeModelConfiguration::templateIdChanged);
    connect(m_configurationModel, &TreeModelConfiguration::Message, this, &ConfigurationManager::Message);
    connect(m_templatesModel, &TreeModelTemplates::Message, this, &ConfigurationManager::Message);
    connect(m_scriptsModel, &TreeModelScripts::Message, this, &ConfigurationManager::Message);
    connect(m_notifications, &NotificationsListModel::highlight, this, &ConfigurationManager::highlight);
    // A script change has two receivers per tree: someScriptChanged passes it on, and
    // scriptChangeConf or scriptChangeTpl marks that tree as modified.
    connect(m_configurationModel, &TreeModelConfiguration::scriptChanged, this,
            &ConfigurationManager::someScriptChanged);
    connect(m_templatesModel, &TreeModelTemplates::scriptChanged, this, &ConfigurationManager::someScriptChanged);
    connect(m_configurationModel, &TreeModelConfiguration::scriptChanged, this,
            &ConfigurationManager::scriptChangeConf);
    connect(m_templatesModel, &TreeModelTemplates::scriptChanged, this, &ConfigurationManager::scriptChangeTpl);

    m_itemConfigManager->loadCommonFields(kInternal + QStringLiteral("common_fields.yaml"));
    loadPlcDefinition(kInternal + QStringLiteral("plc.yaml"));
    // Needs the finished models, because it empties and refills the protocols of the templates
    // model.
    loadProtocolDefinitions(QStringLiteral(":/SCADA/protocols/"), programDataPath(QStringLiteral("protocols/")));
}

// The models are children of this object, but QObject would delete them only after the unique_ptr
// members are gone. Deleting them here keeps the definitions and the initializer alive until the
// trees have gone, and a deleted child leaves its parent's list, so it is not deleted twice. The
// configuration model goes first because it was given the templates model.
ConfigurationManager::~ConfigurationManager()
{
    // The trees go before the definitions their items point to.
    delete m_configurationModel;
    m_configurationModel = nullptr;
    delete m_templatesModel;
    m_templatesModel = nullptr;
    delete m_scriptsModel;
    m_scriptsModel = nullptr;
    m_itemConfigManager.reset();
    m_initializer.reset();
}

CommonTreeModel* ConfigurationManager::scriptsModel() const
{
    return m_scriptsModel;
}

// The same object as scriptsModel(), seen through its library interface.
ScriptLibraryInterface* ConfigurationManager::scriptLibrary() const
{
    return m_scriptsModel;
}

PascalWrapperInitializer* ConfigurationManager::initializer() const
{
    return m_initializer.get();
}

void ConfigurationManager::initModel(CommonTreeModel* model)
{
    TreeItemConfig* definition = m_itemConfigManager->configFor(TreeItemConfig::KindNone, QString());
    const QStringList headers{tr("ID"), tr("Title")};
    if (model->columnTitles != headers)
        model->columnTitles = headers;

    // The lines below address fields by position and expect id at 0 and title at 1, so these two
    // must stay first in this list.
    for (const char* id : {"id", "title", "device", "protocol", "plc"})
        definition->fieldIndex(QString::fromLatin1(id), true);
    definition->fields[0].type = QStringLiteral("string");
    definition->fields[1].type = QStringLiteral("string");
    definition->fields[0].filter = itemNamePattern();

    ConfigurationItem* top = model->baseItem();
    // This definition holds while the model gets its definitions manager; the root ends up with
    // the one for its own kind.
    top->setDefinition(definition);
    model->definitions = m_itemConfigManager.get();
    top->setDefinition(m_itemConfigManager->configFor(top->kind(), QString()));

    connect(model, &CommonTreeModel::dependentDataChange, this, &ConfigurationManager::modelDataChanged);
}

void ConfigurationManager::modelDataChanged(ConfigurationItem*)
{
    // The tree is recognized by the signal's sender, so a direct call marks nothing. The scripts
    // model is connected here too but has no flag to raise.
    const QObject* source = sender();
    if (source == m_templatesModel)
        m_templatesModified = true;
    else if (source == m_configurationModel)
        m_configurationModified = true;
}

void ConfigurationManager::scriptChangeConf()
{
    m_configurationModified = true;
}

void ConfigurationManager::scriptChangeTpl()
{
    m_templatesModified = true;
}

void ConfigurationManager::refreshConfigMain(ConfigurationItem* PLChint)
{
    m_configurationModel->refreshAllDeviceLists(PLChint);
}

void ConfigurationManager::refreshValidation()
{
    m_notifications->rebuild();
}

bool ConfigurationManager::validateModels(bool templates, bool revalidate)
{
    // Both trees are validated into one list of notices whichever result is asked for, so the
    // notifications cover both. Without revalidate the result of the last validation is returned,
    // even if the trees have changed since.
    if (revalidate) {
        ValidationNotices notices;
        m_templatesValid = m_templatesModel->validate(notices);
        m_configurationValid = m_configurationModel->validate(notices);
        m_notifications->notifications = notices;
        m_notifications->rebuild();
    }
    return templates ? m_templatesValid : m_configurationValid;
}

// May be called again: the old definitions and the protocols of the templates model are dropped
// first, then both are filled anew.
void ConfigurationManager::loadProtocolDefinitions(const QString& resourceFolder, const QString& localFolder)
{
    m_protocolDefinitions.clear();
    m_protocolDefinitions.setKind(ExtQVariant::Map);
    m_templatesModel->removeProtocols();

    // Definitions of one title all stay, each under its own id; the title
    // alone would let one file hide another without a word.
    QMap<QString, QList<ExtQVariant>> byTitle;
    // Keeps the first file of a title only, so a third file with that title is reported against
    // the first, not the second.
    QMap<QString, QString> fileOfTitle;
    QSet<QString> builtInIds;
    auto takeIn = [&](const QFileInfo& file) {
        ExtQVariant document = readDocument(file.filePath(), this);
        // The id is the file name without its last suffix, "softPLC_s.yaml" giving "softPLC_s"; an
        // id written inside the document is overwritten.
        const QString id = file.completeBaseName();
        document[QStringLiteral("id")] = ExtQVariant(id);
        const ExtQVariant title = document[QStringLiteral("meta")][QStringLiteral("name")];
        document[QStringLiteral("title")] = title;
        const QString titleText = title.scalar.toString();
        if (fileOfTitle.contains(titleText)) {
            const QString text = tr("Protocol definitions '%1' and '%2' have the same title '%3'.")
                                     .arg(fileOfTitle.value(titleText), file.filePath(), titleText);
            LogLine(4) << text.toStdString();
            emit Message(text, QString(), 4);
        } else {
            fileOfTitle.insert(titleText, file.filePath());
        }
        byTitle[titleText].append(document);
        return id;
    };

    // The built-in files must be taken in first, as their ids decide below which local files are
    // ignored.
    for (const QFileInfo& file : yamlFiles(resourceFolder))
        builtInIds.insert(takeIn(file));

    static const QSet<QString> reserved{QStringLiteral("null_s"), QStringLiteral("reserv_proto"),
                                        QStringLiteral("tag_sync")};
    for (const QFileInfo& file : yamlFiles(localFolder)) {
        // Must be formed as in takeIn(), or the comparison with the built-in ids fails. The test
        // comes before reading, so an ignored file produces neither diagnostics nor a title
        // message.
        const QString id = file.completeBaseName();
        if (reserved.contains(id) || builtInIds.contains(id))
            continue;
        takeIn(file);
    }

    // QMap runs through the titles in ascending order, and documents of one title keep the order
    // in which they were read. Built-in files titled B and A and a local one titled A are thus
    // entered as built-in A, local A, B.
    for (const QList<ExtQVariant>& documents : qAsConst(byTitle)) {
        for (const ExtQVariant& document : documents)
            m_protocolDefinitions[document.value(QStringLiteral("id")).scalar.toString()] = document;
    }

    const ExtQVariant bindings = readDocument(kInternal + QStringLiteral("scriptBindings.yaml"), this);
    const QString bindingSection = QStringLiteral("script-binding");
    for (const QString& id : m_protocolDefinitions.writtenKeys()) {
        const ExtQVariant& stored = m_protocolDefinitions.value(id);
        // The sections are replaced in a copy only: the stored document stays as read, and the
        // templates model and the choice lists work from that one.
        ExtQVariant copy = stored;
        // These two protocols get their main table from the "-ext" sections of their own document.
        if (id == kSoftPlc)
            replaceSections(copy, stored, QStringLiteral("table-soft"), QStringLiteral("table-soft-ext"));
        else if (id == kMessages)
            replaceSections(copy, stored, QStringLiteral("table-messages"), QStringLiteral("table-messages-ext"));
        // Each protocol gets the script bindings of the one common file, in place of any it
        // brought along.
        replaceSections(copy, bindings, bindingSection, bindingSection);
        m_itemConfigManager->buildProtocol(id, copy);
    }

    m_templatesModel->addProtocol(m_protocolDefinitions);

    m_itemConfigManager->buildLogicNode(readDocument(kInternal + QStringLiteral("logicNode.yaml"), this));
    m_itemConfigManager->buildGlobalDeclarations(kInternal + QStringLiteral("globalDeclarations.yaml"));
    m_itemConfigManager->buildChannel(kInternal + QStringLiteral("channel.yaml"));
}

void ConfigurationManager::loadPlcDefinition(const QString& path)
{
    ExtQVariant document = readDocument(path, this);
    // Done once before the loop, so that every controller variant is built with the configured
    // value.
    applyTransferPasswordSetting(document);

    m_controllerVariants = document.value(QStringLiteral("alternatives"));
    // With "alternatives" missing or not a map, the variants become an empty map and no controller
    // definition is built.
    if (m_controllerVariants.kind != ExtQVariant::Map)
        m_controllerVariants = ExtQVariant();
    m_controllerVariants.setKind(ExtQVariant::Map);

    // One document serves for all variants, only id and title being rewritten per round.
    // Alternatives a: X and b: Y lead to buildPlc("a") with title X and then buildPlc("b") with
    // title Y.
    for (const QString& key : m_controllerVariants.writtenKeys()) {
        document[QStringLiteral("id")] = ExtQVariant(key);
        document[QStringLiteral("title")] = m_controllerVariants.value(key);
        m_itemConfigManager->buildPlc(key, document);
    }
}

void ConfigurationManager::applyTransferPasswordSetting(ExtQVariant& plcDocument) const
{
    const QSettings settings(QString::fromLatin1(SettingsFile), QSettings::IniFormat);
    const QString key = QString::fromLatin1(TransferPasswordKey);
    // Without the setting the default from the document stays. A setting that is present but empty
    // does replace it.
    if (!settings.contains(key))
        return;
    const QString password = settings.value(key).toString();

    // Taken by reference, so that the new default lands in the caller's document.
    ExtQVariant& params = plcDocument[QStringLiteral("params")];
    for (ExtQVariant& entry : params.itemList) {
        if (entry.kind == ExtQVariant::Map
            && entry.value(QStringLiteral("id")).scalar.toString() == QLatin1String("configFtpPass"))
            entry[QStringLiteral("default")] = ExtQVariant(password);
    }
}

ExtQVariant ConfigurationManager::protocolChoices() const
{
    ExtQVariant masters;
    masters.setKind(ExtQVariant::Map);
    for (const TemplatesModelInterface::ProtocolItem& item : m_templatesModel->protocolItems())
        masters[item.id] = ExtQVariant(item.title);

    // Slaves are found by exclusion: a document whose meta type is neither master nor soft counts
    // as one, also when it states no type. IEC61850_s is left out by its id.
    ExtQVariant slaves;
    slaves.setKind(ExtQVariant::Map);
    for (const QString& id : m_protocolDefinitions.writtenKeys()) {
        const ExtQVariant& document = m_protocolDefinitions.value(id);
        const QString kind = metaText(document, QStringLiteral("type"));
        if (kind == QLatin1String("master") || kind == QLatin1String("soft")
            || id == QLatin1String("IEC61850_s"))
            continue;
        slaves[id] = document.value(QStringLiteral("title"));
    }

    ExtQVariant choices;
    choices.setKind(ExtQVariant::Map);
    // The group keys are translated texts, so they change with the language and cannot serve as
    // fixed identifiers.
    choices[tr("Master")] = masters;
    choices[tr("Slave")] = slaves;
    return choices;
}

ExtQVariant ConfigurationManager::templateChoices(const QString& protocolId) const
{
    ExtQVariant choices;
    // Entered before the search, so an unknown protocol still yields this one choice.
    choices[QStringLiteral("_")] = ExtQVariant(tr("No template"));
    for (const TemplatesModelInterface::ProtocolItem& item : m_templatesModel->protocolItems()) {
        // The protocol id is compared without regard to case, and the search goes on after a
        // match: templates of protocols whose ids differ only in case end up in one list, where a
        // repeated template id takes the later title.
        if (item.id.compare(protocolId, Qt::CaseInsensitive) != 0)
            continue;
        for (const TemplatesModelInterface::Entry& entry : item.templates)
            choices[entry.id] = ExtQVariant(entry.title);
    }
    return choices;
}
