/*
 * Checks the YAML definition documents compiled into the program at three levels: as raw text, as
 * the registry of field definitions built from them, and as the protocol and template choices
 * offered to the user. Tests on the Shipped fixture read one shared manager. Tests that write
 * settings, insert templates or load other documents build their own manager with managerIn() over
 * a temporary folder, and the files have to be in that folder before the manager is built. The
 * expected tables are written in order, so a moved field or protocol fails as well as a missing
 * one.
 */
#include "ShippedManager.h"
#include "TestFixtures.h"
#include "YamlCanonical.h"

#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/TreeModelTemplates.h>
#include <registry/TreeItemConfigManager.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCodec>

#include <algorithm>
#include <memory>

namespace {

using T = TreeItemConfig;

// Paths that start with ":/" are Qt resources, so these folders are read from the program itself
// and not from disk.
const QString kProtocols = QStringLiteral(":/SCADA/protocols/");
const QString kInternal = QStringLiteral(":/SCADA/internal/");
// Fields of the shipped script binding table.
const char* const kBindingFields = "name type master_id value readwrite comment";

// A null config gives an empty list, so a missing definition shows up as a failed comparison and
// not as a crash.
QStringList idsOf(const TreeItemConfig* config)
{
    QStringList ids;
    if (config)
        config->fieldIds(ids);
    return ids;
}

// Empty parts are dropped, so an empty string gives an empty list and not a list with one empty
// id. The LocalCase rows rely on this for "no ids".
QStringList split(const char* ids)
{
    return QString::fromUtf8(ids).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Builds a manager with the given folder as working folder, so that its
// local "protocols/" and settings file come from there.
void writeFile(const QString& path, const QByteArray& content)
{
    // WriteOnly alone truncates an existing file. The content is on disk when the function
    // returns, as the QFile destructor closes the file. A failed ASSERT_TRUE leaves only this
    // helper; the calling test goes on.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // EXPECT_TRUE and not ASSERT_TRUE, because the fatal form can be used only in a function that
    // returns void. On failure the caller gets an empty array.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Lists the internal documents first, then the protocols, each group sorted by name. The order has
// to be the same on each call, because the PyYAML comparison finds the name of a differing
// document by its index in a second call.
QStringList resourceFiles()
{
    QStringList files;
    for (const QString& folder : {kInternal, kProtocols}) {
        for (const QString& name : QDir(folder).entryList({QStringLiteral("*.yaml")}, QDir::Files, QDir::Name))
            files << folder + name;
    }
    return files;
}

// One manager over the shipped documents only, shared by the read-only tests.
class Shipped : public ShippedManagerTest
{
protected:
    // Static, like registered() below, so that the lambdas in the tests can use them without
    // capturing the fixture.
    static TreeItemConfigManager* registry() { return manager->itemConfigManager(); }

    // The definition registered under kind and name (never a fallback).
    static TreeItemConfig* registered(int kind, const QString& name)
    {
        // An unknown name still gives a config, namely a fallback with another registryName, so
        // the name has to be compared to notice it. The check is not fatal: the fallback is
        // returned and the caller's own checks run on it.
        TreeItemConfig* config = registry()->configFor(kind, name);
        EXPECT_EQ(config->registryName, name) << kind;
        return config;
    }

};

// --- the documents themselves ------------------------------------------------------

TEST_F(Shipped, EveryDocumentIsCompiledIn)
{
    // The filter has no "*.yaml" pattern, so a stray file of another type in the resource folder
    // fails too.
    EXPECT_EQ(QDir(kInternal).entryList(QDir::Files, QDir::Name),
              split("channel.yaml common_fields.yaml globalDeclarations.yaml logicNode.yaml plc.yaml "
                    "scriptBindings.yaml"));
    // The same 27 protocols are listed one by one in ProtocolTitlesAndKindsInTitleOrder; a new
    // document changes both places and the totals in the LocalProtocolFolder tests.
    EXPECT_EQ(QDir(kProtocols).entryList(QDir::Files, QDir::Name).size(), 27);
}

TEST_F(Shipped, DocumentsAreUtf8WithCrLfLineEnds)
{
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    for (const QString& path : resourceFiles()) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray bytes = readFile(path);
        ASSERT_FALSE(bytes.isEmpty());
        // A fresh state for each document, since the count of invalid characters would otherwise
        // carry over to the next one.
        QTextCodec::ConverterState state;
        utf8->toUnicode(bytes.constData(), bytes.size(), &state);
        EXPECT_EQ(state.invalidChars, 0);
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        // Equal counts mean that each line feed has a carriage return before it. For example
        // "a\r\nb\n" has two line feeds but one pair, and fails.
        EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
        // YAML does not allow tabs as indentation.
        EXPECT_FALSE(bytes.contains('\t'));
    }
}

// The documents are read by this system's own YAML reader; PyYAML reading the
// same text to the same tree shows that nothing is silently cut (a dotted or
// "%" value left unquoted would differ).
TEST_F(Shipped, DocumentsReadTheSameWithPyYAML)
{
    QTemporaryDir folder;
    QStringList paths;
    QStringList ours;
    for (const QString& resource : resourceFiles()) {
        // Python cannot open Qt resource paths, so each document is copied to a real file. The
        // size of the list before the append gives the names 0.yaml, 1.yaml and so on, which
        // cannot collide although the documents come from two folders.
        const QString path = folder.filePath(QString::number(paths.size()) + QStringLiteral(".yaml"));
        writeFile(path, readFile(resource));
        paths << path;
        ExtQVariant document;
        ASSERT_TRUE(document.load(resource, ExtQVariant::BySuffix)) << resource.toStdString();
        // Both sides render a document to one line of text, and the two lists are then compared by
        // position. That is why ours, paths and the script's output must keep the same order.
        ours << canonical(document);
    }

    QProcess python;
    // All paths go to a single run of the interpreter, so its start-up cost is paid once.
    python.start(QStringLiteral(SCADA_PYTHON),
                 QStringList{QStringLiteral(SCADA_TEST_DATA_DIR "/../peers/yaml_canonical.py")} + paths);
    // The limit is in milliseconds, so one minute. The call also returns false when the
    // interpreter could not be started.
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Dropping empty parts removes the one after the final line feed, which would otherwise count
    // as an extra document.
    const QStringList theirs =
        QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Fatal, because the loop below indexes both lists with the same number.
    ASSERT_EQ(theirs.size(), ours.size());
    const QStringList resources = resourceFiles();
    for (int i = 0; i < ours.size(); ++i) {
        if (ours[i] == theirs[i])
            continue;
        // Finds the first position where the two texts differ. When one text is the beginning of
        // the other, this stops at the length of the shorter one.
        int at = 0;
        while (at < ours[i].size() && at < theirs[i].size() && ours[i][at] == theirs[i][at])
            ++at;
        // Shows up to 80 characters before the difference and 80 from it on. A difference at 200
        // prints characters 120 to 279; one at 30 starts at 0, as the lower bound keeps the start
        // from going negative.
        const int from = std::max(0, at - 80);
        ADD_FAILURE() << resources[i].toStdString() << " differs at " << at << "\n ours:   "
                      << ours[i].mid(from, 160).toStdString() << "\n PyYAML: " << theirs[i].mid(from, 160).toStdString();
    }
}

// --- common fields and lists ----------------------------------------------------------

TEST_F(Shipped, CommonFieldsInOrderWithTheirTypes)
{
    // id and type as written; select_value loads as select with selectValue.
    const char* const expected[][2] = {
        {"type", "select"}, {"com", "select_value"}, {"comtype", "select_value"}, {"baudrate", "select_value"},
        {"parity", "select_value"}, {"databits", "hidden"}, {"stopbits", "select_value"}, {"readtimeout", "double"},
        {"serial_regime", "select"}, {"autostart", "bool"}, {"ip_i", "string"}, {"ip_port", "int"},
        {"ip_i_reserv", "string"}, {"ip_port_reserv", "int"}, {"ip_local", "string"},
        {"ip_timeoutConnection", "hidden"}, {"ip_timeoutRead", "hidden"}, {"ip_timeoutWrite", "hidden"},
        {"address", "int"}, {"name", "string"}, {"comment", "string"}, {"linear_a", "double"},
        {"linear_b", "double"}, {"force_type", "select_value"}, {"device_script", "select_value"},
        {"debug_protocol_port", "int"}, {"interrogation", "int"}, {"binding_tag", "select_value"},
        {"deviceSriptId111111", "string"}, {"interrogationScript", "int"}, {"update_shift", "double"},
        {"relative_shift", "checkbox"}, {"update_shift_db", "double"}, {"db_save_archive", "checkbox"},
        {"db_save_state", "checkbox"}, {"relative_shift_db", "checkbox"}, {"_use", "checkbox"},
        {"_conf", "string"}, {"rw_mode", "select"}, {"type_selector", "select_value"}, {"use_struct", "checkbox"},
        {"gen_script", "checkbox"}, {"expression", "string"}, {"array_size", "int"}, {"param_format", "string"},
    };
    ExtQVariant document;
    ASSERT_TRUE(document.load(kInternal + QStringLiteral("common_fields.yaml")));
    const QList<ExtQVariant>& entries = document.value(QStringLiteral("fields")).itemList;
    // Fatal, as the loop uses the same index for the document's entries and for the expected rows.
    ASSERT_EQ(entries.size(), int(sizeof(expected) / sizeof(expected[0])));
    for (int i = 0; i < entries.size(); ++i) {
        const QString id = QString::fromLatin1(expected[i][0]);
        const QString written = QString::fromLatin1(expected[i][1]);
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(entries[i].value(QStringLiteral("id")).scalar.toString(), id);
        EXPECT_EQ(entries[i].value(QStringLiteral("type")).scalar.toString(), written);

        // Asked before value(), so that a missing id is reported as missing and not as a field
        // with the wrong type.
        ASSERT_TRUE(registry()->commonFields().contains(id));
        const TreeItemConfigField field = registry()->commonFields().value(id);
        // Two written types end up as one loaded type, told apart by the flag. "com" is written as
        // "select_value" and loads as "select" with the flag set; "rw_mode" is written as "select"
        // and loads with the flag clear.
        const bool selectValue = written == QLatin1String("select_value");
        EXPECT_EQ(field.type, selectValue ? QStringLiteral("select") : written);
        EXPECT_EQ(field.options.selectValue, selectValue);
        if (field.type == QLatin1String("select")) {
            // A select needs something to choose from: either a list of options or an autocomplete
            // source is enough, and only the lack of both fails.
            EXPECT_FALSE(field.options.options.isEmpty() && field.options.autocomplete.isEmpty());
        }
    }
    // Each written id was found above, so equal sizes show that the registry holds no extra common
    // fields and that no id is written twice.
    EXPECT_EQ(registry()->commonFields().size(), entries.size());
}

TEST_F(Shipped, CommonListsInOrder)
{
    // Each row is a list name and the ids it expands to. Several of these lists are used again as
    // runs of fields inside the tables checked in FieldOrderOfSections.
    const struct
    {
        const char* name;
        const char* ids;
    } cases[] = {
        {"coeff", "linear_a linear_b force_type"},
        {"aperture104", "update_shift relative_shift"},
        {"apertureDB", "db_save_archive db_save_state update_shift_db relative_shift_db"},
        {"messages_bindings", "size tag_id status_id ack_id"},
        {"messages_groups", "can_deactivated group_act group_deact"},
        {"messages_condition", "condition_type value1 value2"},
        {"messages_params", "message_format_act message_format_deact context context_type"},
        {"messages_flags",
         "db_save_archive db_save_state activate_ack deactivate_ack activate_log deactivate_log auto_ack"},
        {"tag_binginds", "device_id tag_id"},
        {"protocol_settings", "delay_serial_interface delay_thread_client delay_thread_server"},
    };
    ExtQVariant document;
    ASSERT_TRUE(document.load(kInternal + QStringLiteral("common_fields.yaml")));
    QStringList names;
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        names << name;
        ASSERT_TRUE(registry()->commonLists().contains(name)) << c.name;
        QStringList ids;
        registry()->commonLists().value(name).fieldIds(ids);
        EXPECT_EQ(ids, split(c.ids)) << c.name;
    }
    // The names gathered from the rows are compared with the keys as written, which catches a list
    // that was added to the document but not to the rows above.
    EXPECT_EQ(document.value(QStringLiteral("lists")).writtenKeys(), names);
    // Fields that start from a common field carry its type.
    const TreeItemConfig bindings = registry()->commonLists().value(QStringLiteral("messages_bindings"));
    EXPECT_TRUE(bindings.fields.at(bindings.fieldIndexById.value(QStringLiteral("status_id"))).options.selectValue);
}

// --- the controller -----------------------------------------------------------------------

TEST_F(Shipped, ControllerVariantsInOrder)
{
    const ExtQVariant& variants = manager->controllerVariants();
    // Keys come back in the order written in the document, not sorted, and the comparison depends
    // on it.
    EXPECT_EQ(variants.writtenKeys(), split("da682 uc7110 ia240 kontron adlink plc"));
    EXPECT_EQ(variants.value(QStringLiteral("da682")).scalar.toString(), QStringLiteral("MOXA DA-68x"));
    EXPECT_EQ(variants.value(QStringLiteral("plc")).scalar.toString(), QStringLiteral("Стандартное устройство"));

    // The parameters of one variant serve as the reference for the others in the loop below.
    const QStringList first = idsOf(registered(T::KindController, QStringLiteral("da682"))->paramsDefinition);
    for (const QString& key : variants.writtenKeys()) {
        TreeItemConfig* controller = registered(T::KindController, key);
        // Only the first five fields are fixed here; a variant may have further ones after them.
        EXPECT_EQ(idsOf(controller).mid(0, 5), split("id title device protocol plc")) << key.toStdString();
        EXPECT_EQ(idsOf(controller->paramsDefinition), first) << key.toStdString();
    }
}

TEST_F(Shipped, ControllerParametersInOrder)
{
    // Columns are the field id, its group and its loaded type.
    const char* const expected[][3] = {
        {"ip", "main", "string"}, {"ip_alternative", "main", "string"}, {"ComPorts", "main", "string"},
        {"moxaupdPathUploadBin", "main", "string"}, {"useWatchDog", "device", "select"},
        {"WatchDogPort", "device", "string"}, {"WatchDogTimeout", "device", "int"},
        {"WatchDogEnable", "device", "select"}, {"clientsLaunched_timeout", "device", "int"},
        {"clientsIniting_timeout", "device", "int"}, {"clientsRunning_timeout", "device", "int"},
        {"interface_dead_timeout", "device", "int"}, {"processStart_timeout", "device", "int"},
        {"corbaInitPort", "device", "int"}, {"CorbaCall_timeout", "device", "int"},
        {"CorbaConnect_timeout", "device", "int"}, {"tagevent_query_count", "device", "int"},
        {"message_query_count", "device", "int"}, {"message_max_size", "device", "int"},
        {"use_data_queue_man", "device", "bool"}, {"data_queue_size", "device", "int"},
        {"ip_check", "communication", "bool"}, {"uploadRegime", "communication", "select"},
        {"reservedIP", "communication", "string"}, {"reservedIP_alternative", "communication", "string"},
        {"crc_check", "communication", "bool"}, {"reservedPort", "communication", "int"},
        {"tagSyncPort", "communication", "int"}, {"tagSyncEnabled", "communication", "bool"},
        {"messagesPort", "communication", "int"}, {"ftpRegime", "communication", "select"},
        {"ip_master_for_upload", "communication", "string"}, {"ip_reserv_for_upload", "communication", "string"},
        {"sshRegime", "communication", "select"}, {"initSystem", "communication", "select"},
        {"configFtpUser", "communication", "string"}, {"configFtpPass", "communication", "string"},
        {"configFtpTimeout", "communication", "int"}, {"prefixCommentSeparator", "extraParams", "string"},
        {"uniqueIdPoolPath", "extraParams", "string"}, {"useDebugJournals", "extraParams", "bool"},
        {"tagSyncDebugPort", "extraParams", "int"}, {"reservProtoDebugPort", "extraParams", "int"},
        {"softPLCDebugPort", "extraParams", "int"}, {"scriptDebuggerPort", "extraParams", "int"},
        {"maxStringSize", "extraParams", "int"}, {"arch", "extraParams", "select"},
        {"os", "extraParams", "select"}, {"min_stratum", "extraParams", "int"},
    };
    // The parameters that hold IP addresses and must therefore carry the address filter. The loop
    // also requires that no other parameter has a filter that starts this way.
    const QSet<QString> ipFiltered{QStringLiteral("ip"), QStringLiteral("ip_alternative"),
                                   QStringLiteral("reservedIP"), QStringLiteral("reservedIP_alternative"),
                                   QStringLiteral("ip_master_for_upload"), QStringLiteral("ip_reserv_for_upload")};

    // One variant is enough for the order of the ids, since ControllerVariantsInOrder checks that
    // the variants share the same parameter ids.
    const TreeItemConfig* params = registered(T::KindController, QStringLiteral("kontron"))->paramsDefinition;
    ASSERT_NE(params, nullptr);
    ASSERT_EQ(params->fields.size(), int(sizeof(expected) / sizeof(expected[0])));
    for (int i = 0; i < params->fields.size(); ++i) {
        const TreeItemConfigField& field = params->fields.at(i);
        SCOPED_TRACE(expected[i][0]);
        EXPECT_EQ(field.id, QLatin1String(expected[i][0]));
        EXPECT_EQ(field.group, QLatin1String(expected[i][1]));
        EXPECT_EQ(field.type, QLatin1String(expected[i][2]));
        // Compares two truths, so it fails both ways: "ip" without the address filter is an error,
        // and so is "reservedPort" with it.
        EXPECT_EQ(field.filter.startsWith(QLatin1String("^(?:(?:")), ipFiltered.contains(field.id));
        if (field.type == QLatin1String("select")) {
            EXPECT_FALSE(field.options.options.isEmpty());
        }
    }
    // The table above shows "arch" as a plain "select", as both written forms load with that type;
    // the flag is checked apart.
    EXPECT_TRUE(params->fields.at(params->fieldIndexById.value(QStringLiteral("arch"))).options.selectValue);
    EXPECT_EQ(params->defaultValue(QStringLiteral("arch")).toString(), QStringLiteral("x86"));

    // Group titles live in the same name table. "redirect" must have a title although none of the
    // parameters above belongs to that group.
    for (const char* group : {"main", "device", "communication", "extraParams", "redirect"})
        EXPECT_FALSE(params->names.value(QLatin1String(group)).isEmpty()) << group;
    EXPECT_EQ(params->names.value(QStringLiteral("extraParams")), QStringLiteral("Расширенные настройки"));
    // Fatal, because the next lines take element 0.
    ASSERT_EQ(params->validationRules.size(), 1);
    EXPECT_EQ(params->validationRules.at(0).level, 1);
    EXPECT_EQ(params->validationRules.at(0).groups.size(), 4);
}

TEST_F(Shipped, TransferAccountDefaultsComeFromTheDefinition)
{
    const TreeItemConfig* params = registered(T::KindController, QStringLiteral("plc"))->paramsDefinition;
    EXPECT_EQ(params->defaultValue(QStringLiteral("configFtpPass")).toString(), QStringLiteral("vexo"));
    // Only the presence of a user name is required, so its default can change without touching
    // this test.
    EXPECT_FALSE(params->defaultValue(QStringLiteral("configFtpUser")).toString().isEmpty());
}

TEST(TransferPasswordSetting, SettingReplacesTheShippedDefault)
{
    // The inner block ends before the manager is built: the QSettings destructor writes pending
    // values to the file, and the manager has to find them there.
    QTemporaryDir folder;
    {
        QSettings settings(folder.filePath(QStringLiteral("Doziridizovo.ini")), QSettings::IniFormat);
        settings.setValue(QString::fromLatin1(ConfigurationManager::TransferPasswordKey), QStringLiteral("s3cret"));
    }
    const auto manager = managerIn(folder.path());
    // The setting has to reach each controller variant, because every variant is registered under
    // its own key with its own parameter definition.
    for (const QString& key : manager->controllerVariants().writtenKeys()) {
        const TreeItemConfig* params =
            manager->itemConfigManager()->configFor(T::KindController, key)->paramsDefinition;
        EXPECT_EQ(params->defaultValue(QStringLiteral("configFtpPass")).toString(), QStringLiteral("s3cret"));
    }
}

// --- protocols ------------------------------------------------------------------------------

TEST_F(Shipped, ProtocolTitlesAndKindsInTitleOrder)
{
    // Columns are the protocol id, its title and the kind from "meta". The rows are looked up by
    // id, so their order here does not matter; the title order is checked at the end of the test.
    const char* const expected[][3] = {
        {"IEC101_m", "IEC_60870-5-101_Master", "master"}, {"IEC101v2_m", "IEC_60870-5-101V2_Master", "master"},
        {"IEC103_m", "IEC_60870-5-103_Master", "master"}, {"IEC104_m", "IEC_60870-5-104_Master", "master"},
        {"IEC104_s", "IEC_60870-5-104_Slave", "slave"}, {"IEC104v2_s", "IEC_60870-5-104_SlaveV2", "slave"},
        {"IEC61850_m", "IEC_61850_Master", "master"}, {"IEC61850_s", "IEC_61850_Slave", "slave"},
        {"OPCClient", "OPC клиент", "master"}, {"OPCServer", "OPCServer", "slave"},
        {"adlinkDIO_m", "Adlink PCI DIO", "master"}, {"analogInp_m", "Nolvq Analog Input", "master"},
        {"archiver_s", "Модуль архивирования", "slave"}, {"messageHMI_m", "Сообщения HMI", "messageHMI"},
        {"message_m", "Сообщения", "message"}, {"modbus_m", "MODBUS", "master"},
        {"modbus_s", "MODBUS_SLAVE", "slave"}, {"moxaDIO_m", "MOXA DIO", "master"},
        {"netwatch", "NetWatch", "master"}, {"ntp_m", "NTP клиент", "master"}, {"snmp_m", "SNMP", "master"},
        {"softPLC_s", "Программная логика", "soft"}, {"syncTimeUSV-2", "syncTimeUSV-2", "master"},
        {"trimbleGPS_m", "TrimbleGPS", "master"}, {"ups_m", "UPS клиент", "master"},
        {"vmeDIO_m", "VME DIO", "master"}, {"znak_plus_m", "Знак+", "master"},
    };
    const ExtQVariant& definitions = manager->protocolDefinitions();
    // With equal counts and each expected id found, no protocol can be in the definitions without
    // a row here.
    ASSERT_EQ(definitions.writtenKeys().size(), int(sizeof(expected) / sizeof(expected[0])));
    QStringList titles;
    for (const auto& row : expected) {
        const QString id = QString::fromUtf8(row[0]);
        SCOPED_TRACE(row[0]);
        const ExtQVariant& document = definitions.value(id);
        EXPECT_EQ(document.value(QStringLiteral("id")).scalar.toString(), id);
        EXPECT_EQ(document.value(QStringLiteral("title")).scalar.toString(), QString::fromUtf8(row[1]));
        EXPECT_EQ(document.value(QStringLiteral("meta")).value(QStringLiteral("type")).scalar.toString(),
                  QString::fromUtf8(row[2]));
        // The title has to arrive unchanged in the registry, as the title template of the
        // protocol's own config.
        EXPECT_EQ(registered(T::KindProtocol, id)->titleTemplate, QString::fromUtf8(row[1]));
        titles << QString::fromUtf8(row[1]);
    }
    // QString compares by character code, regardless of locale. Capitals come before small letters
    // and Latin before Cyrillic, so "VME DIO" comes before "syncTimeUSV-2", and "Знак+" follows
    // both.
    std::sort(titles.begin(), titles.end());
    QStringList inOrder;
    for (const QString& id : definitions.writtenKeys())
        inOrder << definitions.value(id).value(QStringLiteral("title")).scalar.toString();
    EXPECT_EQ(inOrder, titles);
}

TEST_F(Shipped, ProtocolItemTemplates)
{
    // Protocols whose devices can hold lists. These must have both list templates and a
    // "list-names" section, and the others none of the three.
    const QSet<QString> withLists{QStringLiteral("IEC101_m"),    QStringLiteral("IEC101v2_m"),
                                  QStringLiteral("IEC103_m"),    QStringLiteral("OPCClient"),
                                  QStringLiteral("messageHMI_m"), QStringLiteral("message_m"),
                                  QStringLiteral("modbus_m"),    QStringLiteral("ntp_m"),
                                  QStringLiteral("snmp_m"),      QStringLiteral("softPLC_s"),
                                  QStringLiteral("syncTimeUSV-2"), QStringLiteral("trimbleGPS_m"),
                                  QStringLiteral("ups_m"),       QStringLiteral("znak_plus_m")};
    const ExtQVariant& definitions = manager->protocolDefinitions();
    for (const QString& id : definitions.writtenKeys()) {
        SCOPED_TRACE(id.toStdString());
        // Interface and device templates are the same for all protocols; only the list templates
        // differ.
        EXPECT_EQ(registered(T::KindInterface, id)->idTemplate, QStringLiteral("i%1"));
        EXPECT_EQ(registered(T::KindInterface, id)->titleTemplate, QStringLiteral("Интерфейс №%1"));
        EXPECT_EQ(registered(T::KindDevice, id)->idTemplate, QStringLiteral("d%1"));
        EXPECT_EQ(registered(T::KindDevice, id)->titleTemplate, QStringLiteral("Устройство №%1"));
        const ExtQVariant& templates = definitions.value(id).value(QStringLiteral("templates"));
        const bool lists = withLists.contains(id);
        // A missing template reads as an empty string, so the one comparison covers both the
        // protocols with lists and those without.
        EXPECT_EQ(templates.value(QStringLiteral("list-id")).scalar.toString(),
                  lists ? QStringLiteral("L%1") : QString());
        EXPECT_EQ(templates.value(QStringLiteral("list-title")).scalar.toString(),
                  lists ? QStringLiteral("Список №%1") : QString());
        EXPECT_EQ(definitions.value(id).contains(QStringLiteral("list-names")), lists);
    }
}

TEST_F(Shipped, ProtocolParametersStartWithDebugPortAndDelays)
{
    for (const QString& id : manager->protocolDefinitions().writtenKeys()) {
        // These two protocols begin with "poll_default" where the others have
        // "debug_protocol_port"; the three delays that follow are common to all.
        const bool polled = id == QLatin1String("OPCClient") || id == QLatin1String("softPLC_s");
        const QStringList expected = {polled ? QStringLiteral("poll_default") : QStringLiteral("debug_protocol_port"),
                                      QStringLiteral("delay_serial_interface"),
                                      QStringLiteral("delay_thread_client"), QStringLiteral("delay_thread_server")};
        // The whole list is compared and not just its start, so a protocol that gains a parameter
        // of its own fails here.
        EXPECT_EQ(idsOf(registered(T::KindProtocol, id)->paramsDefinition), expected) << id.toStdString();
    }
}

TEST_F(Shipped, FieldOrderOfSections)
{
    // This run is "comment" followed by the common lists "coeff", "aperture104" and "apertureDB".
    // A change to one of those lists has to be made here too.
    const char* const coeffTail =
        "comment linear_a linear_b force_type update_shift relative_shift "
        "db_save_archive db_save_state update_shift_db relative_shift_db";
    // Made of the common message lists in the order bindings, groups, condition, params and flags,
    // with "comment" between condition and params. Both the protocol messages and the logic node
    // messages contain this run.
    const char* const messageFields =
        "size tag_id status_id ack_id can_deactivated group_act group_deact condition_type value1 value2 comment "
        "message_format_act message_format_deact context context_type db_save_archive db_save_state activate_ack "
        "deactivate_ack activate_log deactivate_log auto_ack";
    // A table kind the config does not have gives a null pointer, which the fatal check in the
    // loop below reports with the row's name.
    auto table = [](int kind, const char* name, int tableKind) {
        return registered(kind, QString::fromLatin1(name))->tables.value(tableKind);
    };
    // Gives the parameters of the config itself, where the lambda above gives one of its tables.
    auto params = [](int kind, const char* name) {
        return registered(kind, QString::fromLatin1(name))->paramsDefinition;
    };
    const struct
    {
        const char* what;
        const TreeItemConfig* config;
        // A QString and not a plain literal, because several rows are joined from literals and the
        // shared runs above.
        QString ids;
    } cases[] = {
        {"modbus_m master table", table(T::KindDevice, "modbus_m", T::Master),
         QStringLiteral("_use name datatype adress function bit_number timeout periodic_value periodic_usagetype "
                        "telecontrol_group default_value on_command off_command ") + QLatin1String(coeffTail)},
        {"modbus_m interface", params(T::KindInterface, "modbus_m"),
         QStringLiteral("type com comtype baudrate parity databits stopbits serial_regime readtimeout ip_i ip_port "
                        "ip_i_reserv ip_port_reserv emulate_rtu maxpauseinframe ip_timeoutConnection "
                        "ip_timeoutRead ip_timeoutWrite fails_to_unpoll repoll_timeout no_response_repoll_count "
                        "bad_response_repoll_count bad_response_behaviour max_requests_count serial_custom "
                        "min_stratum")},
        {"modbus_m device, unknown common field dropped", params(T::KindDevice, "modbus_m"),
         QStringLiteral("address telecontrol_timeout word_order coil_code register_code MaxRegisterCount "
                        "MaxCoilCount poll_timeout request_delay time_write_mode")},
        {"IEC101_m device, unknown common field dropped", params(T::KindDevice, "IEC101_m"),
         QStringLiteral("address execute_eventReset execute_ProcessReset cyclic_send_period_ms use_several_ca")},
        {"IEC104_m master table", table(T::KindDevice, "IEC104_m", T::Master),
         QStringLiteral("_use name tag_type address ") + QLatin1String(coeffTail) + QStringLiteral(" force_read")},
        {"IEC104_s slave table", table(T::KindDevice, "IEC104_s", T::Slave),
         QStringLiteral("_use _conf name comment iec_type adress1 signal_type bit_number_dp bit_number_mask "
                        "ext_type ca_address directions cyclic_mode access_mode groupIteragation update_shift "
                        "relative_shift")},
        {"IEC104_s interface", params(T::KindInterface, "IEC104_s"),
         QStringLiteral("ip port connections_number autostart incoming_ip_list")},
        {"IEC61850_m interface, renamed common fields", params(T::KindInterface, "IEC61850_m"),
         QStringLiteral("type ip port ip_i_reserv ip_port_reserv")},
        {"IEC61850_m dictionary", table(T::KindDevice, "IEC61850_m", T::Dictionary),
         QStringLiteral("_use is_reserv name report_id")},
        {"archiver_s slave table", table(T::KindDevice, "archiver_s", T::Slave),
         QStringLiteral("_conf name comment db_save_archive update_shift_db relative_shift_db")},
        {"softPLC_s soft table", table(T::KindDevice, "softPLC_s", T::Soft),
         QStringLiteral("_use name datatype expression comment is_telecontrol update_shift relative_shift "
                        "db_save_archive db_save_state update_shift_db relative_shift_db")},
        {"softPLC_s slave table", table(T::KindDevice, "softPLC_s", T::SoftSlave),
         QStringLiteral("_use name device_id tag_id")},
        // Bound by "_conf" like every slave-side table; the section lacks it.
        {"message_m messages", table(T::KindDevice, "message_m", T::MessageProtocol),
         QStringLiteral("_use name ") + QLatin1String(messageFields) + QStringLiteral(" _conf")},
        {"snmp_m device", params(T::KindDevice, "snmp_m"),
         QStringLiteral("ip_i ip_reserv ip_port interrogation timeout retries")},
        {"modbus_m script binding", table(T::KindDevice, "modbus_m", T::ScriptBinding),
         QString::fromLatin1(kBindingFields)},
        {"softPLC_s script binding", table(T::KindDevice, "softPLC_s", T::ScriptBinding),
         QString::fromLatin1(kBindingFields)},
        {"logic node parameters", params(T::KindLogicNode, "logicNode"),
         QStringLiteral("max_excute_time min_stratum script_language")},
        {"logic node external tags", table(T::KindLogicNode, "logicNode", T::SoftExternal),
         QStringLiteral("name rw_mode type_selector use_struct device_id tag_id comment")},
        {"logic node soft table", table(T::KindLogicNode, "logicNode", T::Soft),
         QStringLiteral("_use name rw_mode type_selector expand_types use_struct gen_script comment update_shift "
                        "relative_shift db_save_archive db_save_state update_shift_db relative_shift_db")},
        {"logic node messages", table(T::KindLogicNode, "logicNode", T::Messages),
         QStringLiteral("name ") + QLatin1String(messageFields) + QStringLiteral(" gen_script")},
        {"global types", table(T::KindGlobalDeclarations, "globalDeclarations", T::Types),
         QStringLiteral("class_name field_name field_type array_size comment")},
        {"global dictionary", table(T::KindGlobalDeclarations, "globalDeclarations", T::Dictionary),
         QStringLiteral("dict_id key value")},
        {"channel parameters", params(T::KindChannel, "channel"),
         QStringLiteral("channel_net plc_sender plc_reciever plc_reciever_ip port")},
        {"channel packages", table(T::KindChannel, "channel", T::Packages), QStringLiteral("name type_selector")},
    };
    for (const auto& c : cases) {
        // All rows are built before the loop starts, so a failed lookup in registered() is
        // reported ahead of the first row and without its name.
        ASSERT_NE(c.config, nullptr) << c.what;
        // This split keeps empty parts, unlike the helper split(), so a doubled space in a row
        // shows up as an empty id.
        EXPECT_EQ(idsOf(c.config), c.ids.split(QLatin1Char(' '))) << c.what;
    }
}

TEST_F(Shipped, DefaultsThatOtherPartsRelyOn)
{
    // Values are compared after conversion with toInt() or toString(), so it does not matter
    // whether the document holds a number or text.
    const TreeItemConfig* channel = registered(T::KindChannel, QStringLiteral("channel"))->paramsDefinition;
    EXPECT_EQ(channel->defaultValue(QStringLiteral("channel_net")).toInt(), 0);
    EXPECT_EQ(channel->defaultValue(QStringLiteral("plc_reciever_ip")).toString(), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(channel->defaultValue(QStringLiteral("port")).toInt(), 10090);
    // The upper bound is the highest valid port number, so the editor's limit matches the
    // protocol's.
    EXPECT_EQ(channel->fields.at(channel->fieldIndexById.value(QStringLiteral("port"))).max.toInt(), 65535);

    const TreeItemConfig* logic = registered(T::KindLogicNode, QStringLiteral("logicNode"))->paramsDefinition;
    EXPECT_EQ(logic->defaultValue(QStringLiteral("max_excute_time")).toInt(), 0);
    EXPECT_EQ(logic->defaultValue(QStringLiteral("min_stratum")).toInt(), 16);
    EXPECT_EQ(logic->names.value(QStringLiteral("extra")), QStringLiteral("Расширенные"));
    const TreeItemConfig* logicNode = registered(T::KindLogicNode, QStringLiteral("logicNode"));
    EXPECT_EQ(logicNode->idTemplate, QStringLiteral("n%1"));
    EXPECT_EQ(logicNode->tables.value(T::Soft)->tableTitle, QStringLiteral("Теги"));
    EXPECT_EQ(logicNode->tables.value(T::SoftTagsInit)->tableTitle,
              QStringLiteral("Инициализация начальных значений"));

    const TreeItemConfig* global = registered(T::KindGlobalDeclarations, QStringLiteral("globalDeclarations"));
    const QList<T::AddressGroup>& groups = global->tables.value(T::Types)->addressGroups;
    // Fatal, because element 0 is read next.
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups.at(0).fields, QStringList{QStringLiteral("class_name")});
    EXPECT_EQ(groups.at(0).condition.field, QStringLiteral("field_name"));
    // The group's condition looks at "field_name" and has to accept an empty one, so it holds for
    // a row that gives only the class.
    EXPECT_TRUE(groups.at(0).condition.matches(QString()));

    const TreeItemConfig* modbus = registered(T::KindDevice, QStringLiteral("modbus_m"))->tables.value(T::Master);
    // Fatal, because the checks below take the second group.
    ASSERT_EQ(modbus->addressGroups.size(), 2);
    EXPECT_TRUE(modbus->addressGroups.at(1).checkParents);
    EXPECT_TRUE(modbus->addressGroups.at(1).condition.matches(QStringLiteral("true")));
}

TEST_F(Shipped, MasterAndSlaveChoices)
{
    const ExtQVariant choices = manager->protocolChoices();
    ASSERT_EQ(choices.writtenKeys(), (QStringList{QStringLiteral("Master"), QStringLiteral("Slave")}));
    // The choices follow the order of the titles, not of the ids. "IEC101v2_m" comes before
    // "IEC101_m" because the "V" in its title sorts before the underscore. "softPLC_s" is of kind
    // "soft" but is offered as a master, and its Cyrillic title puts it last.
    EXPECT_EQ(choices.value(QStringLiteral("Master")).writtenKeys(),
              split("adlinkDIO_m IEC101v2_m IEC101_m IEC103_m IEC104_m IEC61850_m modbus_m moxaDIO_m ntp_m netwatch "
                    "analogInp_m OPCClient snmp_m trimbleGPS_m ups_m vmeDIO_m syncTimeUSV-2 znak_plus_m softPLC_s"));
    // The two message protocols count as slaves, although their kinds are "message" and
    // "messageHMI". "IEC61850_s" has the kind "slave" but is not among the choices expected here.
    EXPECT_EQ(choices.value(QStringLiteral("Slave")).writtenKeys(),
              split("IEC104_s IEC104v2_s modbus_s OPCServer archiver_s message_m messageHMI_m"));
    EXPECT_EQ(choices.value(QStringLiteral("Master")).value(QStringLiteral("softPLC_s")).scalar.toString(),
              QStringLiteral("Программная логика"));
    EXPECT_EQ(choices.value(QStringLiteral("Slave")).value(QStringLiteral("modbus_s")).scalar.toString(),
              QStringLiteral("MODBUS_SLAVE"));
}

TEST(TemplateChoices, NoTemplateFirstThenTemplatesOfTheProtocolIgnoringCase)
{
    QTemporaryDir folder;
    // A manager of its own, since the test inserts templates and the shared one must stay as
    // shipped.
    const auto manager = managerIn(folder.path());
    TreeModelTemplates* templates = manager->templatesModel();
    ConfigurationItem* modbus = templates->baseItem()->findChild(QStringLiteral("modbus_m"));
    ASSERT_NE(modbus, nullptr);
    // The template tree has a branch for a protocol only when it is offered as a master;
    // LocalProtocols compares the two lists in full.
    EXPECT_EQ(templates->baseItem()->findChild(QStringLiteral("modbus_s")), nullptr);
    for (const auto& entry : {std::make_pair("pm130", "PM130"), std::make_pair("sepam", "Sepam")}) {
        ConfigurationItem* item = templates->insertItem(QStringLiteral("modbus_m-template"), 4, modbus);
        ASSERT_NE(item, nullptr);
        item->setValue(QStringLiteral("id"), QLatin1String(entry.first));
        item->setValue(QStringLiteral("title"), QLatin1String(entry.second));
    }

    // A protocol without templates still offers the "_" entry, so the list of choices is never
    // empty here.
    const ExtQVariant none = manager->templateChoices(QStringLiteral("IEC104_m"));
    EXPECT_EQ(none.writtenKeys(), QStringList{QStringLiteral("_")});
    EXPECT_EQ(none.value(QStringLiteral("_")).scalar.toString(), QStringLiteral("No template"));

    // The protocol id is matched without regard to case, while the template ids come back as they
    // were set.
    for (const char* id : {"modbus_m", "MODBUS_M", "Modbus_M"}) {
        const ExtQVariant choices = manager->templateChoices(QLatin1String(id));
        EXPECT_EQ(choices.writtenKeys(), split("_ pm130 sepam")) << id;
        EXPECT_EQ(choices.value(QStringLiteral("sepam")).scalar.toString(), QStringLiteral("Sepam")) << id;
    }
    // An unknown protocol behaves like one without templates and is not an error.
    EXPECT_EQ(manager->templateChoices(QStringLiteral("unknown")).writtenKeys(), QStringList{QStringLiteral("_")});
}

// --- local protocol documents ----------------------------------------------------------

QByteArray localDocument(const char* title, const char* kind)
{
    // Builds a minimal document with a title and a single parameter, with the same line ends as
    // the shipped ones. The title goes under "meta" as "name", not as a top-level "title", so the
    // cases also depend on the manager taking it from there.
    QByteArray text = QByteArray("meta:\r\n  name: \"") + title + "\"\r\n";
    // A null kind leaves the "type" line out altogether, which is not the same as an empty type.
    // The "kindless" case needs this.
    if (kind)
        text += QByteArray("  type: ") + kind + "\r\n";
    return text + "protocol:\r\n  - id: local_param\r\n    type: int\r\n";
}

// One set of local files and its expected effect. The id strings are separated by spaces. An empty
// "present" or "absent" checks nothing, but an empty "addedMasters" or "addedSlaves" is a real
// expectation: nothing may be added on that side.
struct LocalCase
{
    const char* name;
    QList<QPair<const char*, QByteArray>> files;  // base name, content
    const char* present;                          // ids that must be among the definitions
    const char* absent;                           // ids that must not
    const char* addedMasters;                     // ids offered as masters besides the shipped ones
    const char* addedSlaves;                      // ids offered as slaves besides the shipped ones
};

class LocalProtocols : public ::testing::TestWithParam<LocalCase>
{
};

TEST_P(LocalProtocols, ReplaceOrAddAsDocumented)
{
    const LocalCase& c = GetParam();
    QTemporaryDir folder;
    // The manager looks for local documents in "protocols" below its working folder, so the folder
    // and its files have to exist before managerIn() is called.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("protocols")));
    for (const auto& file : c.files)
        writeFile(folder.filePath(QStringLiteral("protocols/") + QLatin1String(file.first) + QStringLiteral(".yaml")),
                  file.second);

    // A second manager over an empty folder gives the choices without local files. Measuring
    // against it keeps the cases free of the full list of shipped protocols.
    QTemporaryDir empty;
    const auto shipped = managerIn(empty.path());
    const auto manager = managerIn(folder.path());
    const ExtQVariant& definitions = manager->protocolDefinitions();
    for (const QString& id : split(c.present)) {
        EXPECT_TRUE(definitions.contains(id)) << id.toStdString();
        // The id must be in the registry as well as among the definitions, as the two are filled
        // separately and could disagree.
        EXPECT_EQ(manager->itemConfigManager()->configFor(T::KindProtocol, id)->registryName, id);
    }
    for (const QString& id : split(c.absent)) {
        EXPECT_FALSE(definitions.contains(id)) << id.toStdString();
        // For an id that was turned away, configFor() gives a fallback; its registryName differs
        // from the id asked for.
        EXPECT_NE(manager->itemConfigManager()->configFor(T::KindProtocol, id)->registryName, id);
    }

    // Returns the ids that are new in "after", in the order they have there. That order follows
    // the titles: "Kindless" sorts before "My slave", so the expected string is "kindless
    // my_slave".
    auto added = [](const ExtQVariant& before, const ExtQVariant& after) {
        QStringList ids;
        for (const QString& id : after.writtenKeys()) {
            if (!before.contains(id))
                ids << id;
        }
        return ids;
    };
    const ExtQVariant was = shipped->protocolChoices();
    const ExtQVariant now = manager->protocolChoices();
    EXPECT_EQ(added(was.value(QStringLiteral("Master")), now.value(QStringLiteral("Master"))),
              split(c.addedMasters));
    EXPECT_EQ(added(was.value(QStringLiteral("Slave")), now.value(QStringLiteral("Slave"))), split(c.addedSlaves));

    // The templates model has to offer exactly the masters, local ones included, and in the same
    // order.
    QStringList itemIds;
    for (const auto& item : manager->templatesModel()->protocolItems())
        itemIds << item.id;
    EXPECT_EQ(itemIds, now.value(QStringLiteral("Master")).writtenKeys());
}

// The rows cover an id that is already shipped, reserved ids, and new protocols of each kind. A
// document without a kind is offered as a slave. A new "soft" one is loaded but offered on neither
// side, unlike the shipped "softPLC_s". The row names become test names, so they must be unique
// and contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalProtocols,
    ::testing::Values(
        LocalCase{"builtInIdWins", {{"IEC104_m", localDocument("Local 104", "master")}}, "IEC104_m", "", "", ""},
        LocalCase{"reservedIdsIgnored",
                  {{"null_s", localDocument("Null", "slave")},
                   {"reserv_proto", localDocument("Reserve", "slave")},
                   {"tag_sync", localDocument("Sync", "slave")}},
                  "",
                  "null_s reserv_proto tag_sync",
                  "",
                  ""},
        LocalCase{"newSlaveAndKindless",
                  {{"my_slave", localDocument("My slave", "slave")}, {"kindless", localDocument("Kindless", nullptr)}},
                  "my_slave kindless",
                  "",
                  "",
                  "kindless my_slave"},
        LocalCase{"newMaster", {{"my_master", localDocument("Aaa master", "master")}}, "my_master", "", "my_master",
                  ""},
        LocalCase{"newSoftIsNeither", {{"my_soft", localDocument("My soft", "soft")}}, "my_soft", "", "", ""},
        LocalCase{"sameTitleKeepsBoth",
                  {{"modbus_local", localDocument("MODBUS", "master")}},
                  "modbus_local modbus_m",
                  "",
                  "modbus_local",
                  ""}),
    [](const ::testing::TestParamInfo<LocalCase>& info) { return std::string(info.param.name); });

// A title shared by two files hides neither: both ids stay, and the clash is
// reported once with both file names.
TEST(LocalProtocolFolder, SameTitleIsReportedOnceWithBothFiles)
{
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("protocols")));
    const QString local = folder.filePath(QStringLiteral("protocols/modbus_local.yaml"));
    writeFile(local, localDocument("MODBUS", "master"));
    writeFile(folder.filePath(QStringLiteral("protocols/other_local.yaml")), localDocument("Other", "slave"));
    const auto manager = managerIn(folder.path());
    // The manager has already loaded the folder while it was being built, before the spy existed.
    // The explicit load that follows repeats the work so that its messages can be counted.
    QSignalSpy messages(manager.get(), &ConfigurationManager::Message);
    manager->loadProtocolDefinitions(QStringLiteral(":/SCADA/protocols/"), folder.filePath(QStringLiteral("protocols/")));

    const ExtQVariant& definitions = manager->protocolDefinitions();
    // The 27 shipped protocols plus two local ones. The total also shows that loading a second
    // time replaces the definitions and does not add to them.
    EXPECT_EQ(definitions.writtenKeys().size(), 29);
    for (const char* id : {"modbus_m", "modbus_local", "other_local"}) {
        EXPECT_TRUE(definitions.contains(QLatin1String(id))) << id;
        EXPECT_EQ(manager->itemConfigManager()->configFor(T::KindProtocol, QLatin1String(id))->registryName,
                  QLatin1String(id));
    }
    // Exactly one message: the clash is reported for the pair and not once for each file, and
    // "other_local" with its own title causes none.
    ASSERT_EQ(messages.size(), 1);
    // The shipped document is named first and the local one second, with the paths they were
    // loaded from.
    EXPECT_EQ(messages.at(0).at(0).toString(),
              QStringLiteral("Protocol definitions ':/SCADA/protocols/modbus_m.yaml' and '%1' have the same title "
                             "'MODBUS'.")
                  .arg(local));
    EXPECT_EQ(messages.at(0).at(2).toInt(), 4);
}

TEST(LocalProtocolFolder, MissingFolderAddsNothing)
{
    QTemporaryDir folder;
    const auto manager = managerIn(folder.path());
    EXPECT_EQ(manager->protocolDefinitions().writtenKeys().size(), 27);
    // The folder "none/" does not exist. Loading has to treat that as having no local documents
    // and still take in all the shipped ones.
    manager->loadProtocolDefinitions(QStringLiteral(":/SCADA/protocols/"), folder.filePath(QStringLiteral("none/")));
    EXPECT_EQ(manager->protocolDefinitions().writtenKeys().size(), 27);
}

// --- section replacement before registration ------------------------------------------

TEST(SectionReplacement, ExtendedTablesAndScriptBindingsReachTheRegistry)
{
    QTemporaryDir folder;
    auto manager = managerIn(folder.path());
    // The fixture folder stands in the place of the shipped protocols, and the missing "none/"
    // folder keeps local documents out, so the registry reflects the fixture alone.
    manager->loadProtocolDefinitions(fixturePath("replacement"), folder.filePath(QStringLiteral("none/")));
    TreeItemConfigManager* registry = manager->itemConfigManager();

    const TreeItemConfig* soft = registry->configFor(T::KindDevice, QStringLiteral("softPLC_s"));
    // Fatal, since on a fallback config the tables read below would belong to something else.
    ASSERT_EQ(soft->registryName, QStringLiteral("softPLC_s"));
    // The fields come from the fixture's "table-soft-ext" section, which takes the place of
    // "table-soft" when the device is registered.
    EXPECT_EQ(idsOf(soft->tables.value(T::Soft)), split("ext_name ext_value"));
    ASSERT_EQ(soft->tables.value(T::Soft)->addressGroups.size(), 1);
    // The address group has to come from the extended section too; a group that named fields of
    // the replaced table would point at nothing.
    EXPECT_EQ(soft->tables.value(T::Soft)->addressGroups.at(0).fields, split("ext_name"));
    // The document's own binding section gives way to the shipped binding table.
    EXPECT_EQ(idsOf(soft->tables.value(T::ScriptBinding)), split(kBindingFields));
    // The two address groups belong to the shipped binding table, so its groups are taken over
    // together with its fields.
    ASSERT_EQ(soft->tables.value(T::ScriptBinding)->addressGroups.size(), 2);

    // The stored document keeps its sections as they were read: one entry in "table-soft", two in
    // "table-soft-ext" and its own "script-binding". The replacement affects only what is
    // registered, so code that reads the definitions still sees the original sections.
    const ExtQVariant& stored = manager->protocolDefinitions().value(QStringLiteral("softPLC_s"));
    EXPECT_EQ(stored.value(QStringLiteral("table-soft")).itemList.size(), 1);
    EXPECT_EQ(stored.value(QStringLiteral("table-soft-ext")).itemList.size(), 2);
    EXPECT_EQ(stored.value(QStringLiteral("script-binding")).itemList.size(), 1);

    const TreeItemConfig* messages = registry->configFor(T::KindDevice, QStringLiteral("message_m"));
    ASSERT_EQ(messages->registryName, QStringLiteral("message_m"));
    // The message table is replaced in the same way and still ends with "_conf", as the shipped
    // one does.
    EXPECT_EQ(idsOf(messages->tables.value(T::MessageProtocol)), split("ext_message _conf"));
    EXPECT_EQ(manager->protocolDefinitions().value(QStringLiteral("message_m"))
                  .value(QStringLiteral("table-messages"))
                  .itemList.size(),
              2);

    // A protocol without a "-ext" section of its own keeps its table.
    const TreeItemConfig* other = registry->configFor(T::KindDevice, QStringLiteral("other_m"));
    EXPECT_EQ(idsOf(other->tables.value(T::Master)), split("plain"));
    // The binding table is given to this protocol as well, so it does not depend on an extended
    // section.
    EXPECT_EQ(idsOf(other->tables.value(T::ScriptBinding)), split(kBindingFields));
}

} // namespace
