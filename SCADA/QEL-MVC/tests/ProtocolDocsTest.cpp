/*
 * Checks the HTML documentation that ConfigurationManager writes for its protocols. The suite
 * generates the pages once, has a Python script parse them, and keeps both results in static
 * members that the tests read. Some tests compare pages and tables byte for byte with texts
 * spelled out here, others look at the parsed structure. Tests that need another output or a
 * failure write into a temporary folder of their own. The row tests call parameterTable directly
 * and need no manager.
 */
#include "ChildProcess.h"
#include "ShippedManager.h"

#include <definitions/TreeItemConfig.h>
#include <manager/ConfigurationManager.h>
#include <registry/TreeItemConfigManager.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

// Outside any namespace, as the resource macros need.
static void dropDocsResource()
{
    // Unregisters the compiled-in docs files for the whole process, so paths below :/QEL_CFG/docs/
    // stop resolving until restoreDocsResource() runs.
    Q_CLEANUP_RESOURCE(QEL_CFG_docs);
}
static void restoreDocsResource()
{
    // Undoes dropDocsResource(); without it the tests that run later would find neither template
    // nor style files.
    Q_INIT_RESOURCE(QEL_CFG_docs);
}

namespace {

using T = TreeItemConfig;

const QString kData = QStringLiteral(SCADA_TEST_DATA_DIR "/docs/");
const QString kPeer = QStringLiteral(SCADA_SOURCE_DIR "/SCADA/QEL-MVC/tests/peers/html_check.py");
// The leading colon makes Qt read from the files compiled into the test binary, not from the
// source tree.
const QString kResources = QStringLiteral(":/QEL_CFG/docs/");
const QStringList kStyleFiles{QStringLiteral("bootstrap.min.css"), QStringLiteral("bootstrap-responsive.min.css"),
                              QStringLiteral("glyphicons-halflings.png"),
                              QStringLiteral("glyphicons-halflings-white.png")};
// Each of these ids serves as the YAML file name, the protocol key and the base name of the
// written page.
const QString kProbe = QStringLiteral("docs_probe");
const QString kHostile = QStringLiteral("docs_hostile");

// Fixed texts of the pages, written out here independently of the generator.
const QString kDeviceIntro = QStringLiteral(
    "<h3>Параметры устройства</h3> Параметры конечного устройства, перечислены в таблице 3.</p> <p> Таблица 3 - "
    "Список доступных параметров устройства</p>");
const QString kInterfaceIntro = QStringLiteral(
    "<h3>Параметры интерфейса</h3> Параметры, доступные для настройки в интерфейсе устройства, перечислены в "
    "таблице 2.</p> <p> Таблица 2 - Список доступных параметров интерфейса</p>");
const QString kMasterIntro = QStringLiteral(
    "<p>После настройки шаблона, некоторые параметры (например, комментарий), будет доступен для редактирования в "
    "таблице конфигурации. При этом будет возможность выбрать используемые сигналы.</p><p> Таблица 4 - Список "
    "параметров, доступных для изменения в конфигурации</p>");
const QString kSlaveIntro =
    QStringLiteral("<p>Параметры</p> <p>Таблица 4 - Список параметров, доступных для изменения в конфигурации</p>");
// Also counted to find the number of parameter tables on a page. The table of options inside a row
// has a different class list, so it does not match.
const QString kTableStart = QStringLiteral(
    "<table class=\"table table-striped table-hover table-bordered\" border=1 cellspacing=0><thead><tr><th>Параметр"
    "</th><th>Тип данных</th><th>Описание</th></tr></thead><tbody>");
const QString kTableEnd = QStringLiteral(" </tbody></table>");
// Notes stand at the start of the description cell, before the field's own description text.
const QString kTemplateNote = QStringLiteral(
    "<span class=\"label label-info\">Информация:</span> Данный параметр редактируется в шаблоне, в данной таблице "
    "только отображается к сведению.<br>");
const QString kConstantNote = QStringLiteral(
    "<span class=\"label label-info\">Информация:</span> Данный параметр является константой, редактирование "
    "недоступно.<br>");
const QString kImportantNote = QStringLiteral(
    "<span class=\"label label-warning\">Внимание!</span> Данный параметр является важным. Внимательно заполните "
    "значения!<br>");

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives a marker instead of empty bytes, so a missing file is not
    // taken for an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString pageTemplate()
{
    return QString::fromUtf8(readFile(kResources + QStringLiteral("_protocol.html")));
}

// The template with its two marks replaced, each once.
QString expectedPage(const QString& title, const QString& body)
{
    // Both positions come from the untouched template, before anything is inserted, so marks that
    // occur inside a title are not mistaken for the template's own.
    const QString page = pageTemplate();
    const int titleAt = page.indexOf(QStringLiteral("{{TITLE}}"));
    const int bodyAt = page.indexOf(QStringLiteral("{{PARAMETERS}}"));
    // 9 and 14 are the lengths of {{TITLE}} and {{PARAMETERS}}. With the marks at 100 and 300, the
    // middle piece starts at 109 and is 300 - 100 - 9 = 191 characters long. The title mark has to
    // come first.
    return page.left(titleAt) + title + page.mid(titleAt + 9, bodyAt - titleAt - 9) + body + page.mid(bodyAt + 14);
}

QString row(const QString& title, const QString& type, const QString& description)
{
    // The three texts go in as they are, so callers pass HTML that is already escaped.
    return QStringLiteral("<tr><td><p>") + title + QStringLiteral("</p></td><td><p>") + type
           + QStringLiteral("</p></td><td><p>") + description + QStringLiteral("</p></td></tr>");
}

// HTML files below a folder, relative, sorted.
QStringList pagesBelow(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, {QStringLiteral("*.html")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    // The directory iterator promises no order, so the list is sorted to be comparable with
    // expectedPages().
    out.sort();
    return out;
}

QStringList expectedPages(const ConfigurationManager& manager, const QString& prefix = QString())
{
    QStringList out;
    for (const QString& id : manager.protocolDefinitions().writtenKeys())
        out << prefix + id + QStringLiteral(".html");
    // Sorted after the prefix and suffix are added, because those are the strings pagesBelow()
    // sorts.
    out.sort();
    return out;
}

// The messages a manager gives while the object lives.
class MessageLog
{
public:
    explicit MessageLog(ConfigurationManager* manager)
    {
        // The context is a member, not the manager, so the connection ends with this log although
        // the manager lives on for later tests.
        QObject::connect(manager, &ConfigurationManager::Message, &m_context,
                         [this](const QString& text, const QString&, int severity) {
                             // Both lists grow together, so the same index in each belongs to one
                             // message.
                             texts << text;
                             severities << severity;
                         });
    }
    QStringList texts;
    QList<int> severities;

private:
    // Declared last and therefore destroyed first: the connection is gone before the lists it
    // fills. A QObject member also keeps the log from being copied, which the captured this could
    // not survive.
    QObject m_context;
};

// The shipped protocols and two local ones, with their pages written once.
class ProtocolDocs : public ::testing::Test
{
protected:
    // Runs once before the suite's first test, since generating and parsing all pages for each
    // test would repeat the same work. The tests share the result and have to leave the output
    // folder as it is.
    static void SetUpTestSuite()
    {
        home = new QTemporaryDir;
        ASSERT_TRUE(QDir(home->path()).mkpath(QStringLiteral("protocols")));
        // The local definitions have to be in place before the manager is created on this folder,
        // or it would not know the two protocols.
        for (const QString& id : {kProbe, kHostile}) {
            ASSERT_TRUE(QFile::copy(kData + id + QStringLiteral(".yaml"),
                                    home->filePath(QStringLiteral("protocols/") + id + QStringLiteral(".yaml"))));
        }
        // The static pointer takes over ownership; TearDownTestSuite deletes it.
        manager = managerIn(home->path()).release();
        // Neither level exists yet, so the generator has to create both folders.
        output = home->filePath(QStringLiteral("out/nested"));
        // The result is only stored here and asserted in the first test.
        written = manager->writeDocs(output, false);

        QStringList paths;
        for (const QString& page : pagesBelow(output))
            paths << output + QLatin1Char('/') + page;
        // One run of the script gets all page paths as arguments and answers with a single JSON
        // document.
        const ProcessOutcome peer = runProcess(QStringLiteral(SCADA_PYTHON), QStringList{kPeer} + paths);
        // Stays empty on exit code 0. Tests that depend on parsed pages assert this first, so a
        // script failure shows its own error text.
        peerError = peer.exitCode == 0 ? QString() : QString::fromUtf8(peer.err);
        const QJsonArray parsed = QJsonDocument::fromJson(peer.out).object().value(QStringLiteral("pages")).toArray();
        // Output that is not the expected JSON yields an empty array, which leaves pages empty
        // instead of failing here.
        for (const QJsonValue& page : parsed) {
            const QJsonObject object = page.toObject();
            // Keyed by protocol id: completeBaseName() drops only the last suffix, so an id such
            // as a.b with the file a.b.html keeps its dot.
            pages.insert(QFileInfo(object.value(QStringLiteral("file")).toString()).completeBaseName(), object);
        }
    }
    static void TearDownTestSuite()
    {
        // The manager goes before the folder it was created on.
        delete manager;
        delete home;
        manager = nullptr;
        home = nullptr;
        // Static containers outlive the suite, so the parsed pages are dropped by hand.
        pages.clear();
    }

    static QString pageText(const QString& id)
    {
        return QString::fromUtf8(readFile(output + QLatin1Char('/') + id + QStringLiteral(".html")));
    }
    static QString protocolTitle(const QString& id)
    {
        // Taken from the definition itself, so this is the plain title before any HTML escaping.
        return manager->protocolDefinitions().value(id).value(QStringLiteral("meta")).value(QStringLiteral("name"))
            .scalarText();
    }
    static const T* definition(int kind, const QString& id)
    {
        return manager->itemConfigManager()->configFor(kind, id);
    }
    // Parsed rows of the page's n-th parameter table.
    static QJsonArray parsedRows(const QString& id, int table)
    {
        // Tables count from 0. An unknown id or an index past the end falls through Qt's default
        // values to an empty array, not to a crash.
        return pages.value(id).value(QStringLiteral("tables")).toArray().at(table).toObject()
            .value(QStringLiteral("rows")).toArray();
    }

    inline static QTemporaryDir* home = nullptr;
    inline static ConfigurationManager* manager = nullptr;
    inline static QString output;
    inline static bool written = false;
    inline static QString peerError;
    // Protocol id to the JSON object the Python script reported for that page.
    inline static QMap<QString, QJsonObject> pages;
};

// --- files ----------------------------------------------------------------------------

TEST_F(ProtocolDocs, OnePagePerProtocolAndTheStyleFilesAsCompiledIn)
{
    // A failed generation ends the test here, as the comparisons below would only repeat the
    // failure.
    ASSERT_TRUE(written);
    EXPECT_TRUE(manager->protocolDefinitions().contains(kProbe));
    EXPECT_TRUE(manager->protocolDefinitions().contains(kHostile));
    // Shows that the shipped definitions were loaded as well, not just the two local ones.
    EXPECT_GT(manager->protocolDefinitions().writtenKeys().size(), 20);
    // No group folders without the flag, nothing but the pages below the folder.
    EXPECT_EQ(pagesBelow(output), expectedPages(*manager));
    for (const QString& name : kStyleFiles) {
        const QByteArray compiledIn = readFile(kResources + name);
        // Two failed reads would both give the short marker and compare equal; the size limit
        // rules that out.
        EXPECT_GT(compiledIn.size(), 1000) << name.toStdString();
        EXPECT_EQ(readFile(output + QLatin1Char('/') + name), compiledIn) << name.toStdString();
    }
    // The template is input only and does not belong in the output.
    EXPECT_FALSE(QFile::exists(output + QStringLiteral("/_protocol.html")));
    EXPECT_FALSE(QFile::exists(output + QStringLiteral("/index.html")));
}

TEST_F(ProtocolDocs, TemplateHasItsFixedParts)
{
    const QString page = pageTemplate();
    // expectedPage() replaces a single occurrence of each mark, so it holds only while the
    // template has exactly one of both.
    EXPECT_EQ(page.count(QStringLiteral("{{TITLE}}")), 1);
    EXPECT_EQ(page.count(QStringLiteral("{{PARAMETERS}}")), 1);
    EXPECT_TRUE(page.contains(QStringLiteral("<title>Документация по протоколам QEL-ZOD</title>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<h1>{{TITLE}}</h1>")));
    EXPECT_TRUE(page.contains(QStringLiteral("href=\"bootstrap.min.css\"")));
    EXPECT_TRUE(page.contains(QStringLiteral("href=\"bootstrap-responsive.min.css\"")));
    EXPECT_TRUE(page.contains(QStringLiteral("navbar-fixed-top")));
    EXPECT_TRUE(page.contains(QStringLiteral("<a href=\"index.html\">Главная</a>")));
    // Valid UTF-8 that reads back to the same bytes.
    const QByteArray bytes = readFile(kResources + QStringLiteral("_protocol.html"));
    // Decoding turns invalid sequences into replacement characters, so a broken byte would come
    // back as different bytes.
    EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes);
}

// --- pages as a browser reads them ----------------------------------------------------

TEST_F(ProtocolDocs, EveryPageParsesWithOnlyTheFixedTextsUnbalanced)
{
    ASSERT_TRUE(peerError.isEmpty()) << peerError.toStdString();
    // Compared before the loop, because a page missing from the map would otherwise appear as a
    // row of unrelated failures on an empty object.
    ASSERT_EQ(pages.size(), manager->protocolDefinitions().writtenKeys().size());
    for (const QString& id : manager->protocolDefinitions().writtenKeys()) {
        SCOPED_TRACE(id.toStdString());
        const QJsonObject page = pages.value(id);
        EXPECT_EQ(page.value(QStringLiteral("errors")).toArray(), QJsonArray());
        // Each parameter intro holds one "</p>" without its "<p>"; an option
        // table closes the description's paragraph, so the "</p>" after it
        // has none either.
        const QString text = pageText(id);
        // A page with both intros and one option table is expected to have 1 + 1 + 1 = 3. Options
        // listed inline have a quoted title after the colon instead of a table, so they add
        // nothing.
        EXPECT_EQ(page.value(QStringLiteral("strayParagraphEnds")).toInt(),
                  text.count(kDeviceIntro) + text.count(kInterfaceIntro)
                      + text.count(QStringLiteral("<br><b>Возможные опции</b>:<br><table ")));
        EXPECT_EQ(page.value(QStringLiteral("unexpectedElements")).toArray(), QJsonArray());
        EXPECT_EQ(page.value(QStringLiteral("title")).toString(), QStringLiteral("Документация по протоколам QEL-ZOD"));
        // The parser decodes entities, so the heading has to equal the unescaped title.
        EXPECT_EQ(page.value(QStringLiteral("heading")).toString(), protocolTitle(id));
        EXPECT_EQ(page.value(QStringLiteral("stylesheets")).toArray(),
                  QJsonArray({QStringLiteral("bootstrap.min.css"), QStringLiteral("bootstrap-responsive.min.css")}));
        EXPECT_TRUE(page.value(QStringLiteral("navLinks")).toArray().contains(
            QJsonArray({QStringLiteral("Главная"), QStringLiteral("index.html")})));
        // One parsed table per generated one, each row whole.
        const QJsonArray tables = page.value(QStringLiteral("tables")).toArray();
        // Option tables are left out on both sides: the text count does not match them, and the
        // parser reports them within their row.
        EXPECT_EQ(tables.size(), text.count(kTableStart));
        for (const QJsonValue& table : tables) {
            for (const QJsonValue& parsed : table.toObject().value(QStringLiteral("rows")).toArray())
                EXPECT_FALSE(parsed.toObject().contains(QStringLiteral("malformed")));
        }
    }
}

TEST_F(ProtocolDocs, ShippedPagesDocumentTheirTables)
{
    // A slave protocol with its slave table, a master protocol with its master table.
    const QString slave = pageText(QStringLiteral("modbus_s"));
    // The two intros end in nearly the same sentence but neither contains the other, so the counts
    // 1 and 0 really tell the slave page from the master page.
    EXPECT_EQ(slave.count(kSlaveIntro), 1);
    EXPECT_EQ(slave.count(kMasterIntro), 0);
    const QString master = pageText(QStringLiteral("modbus_m"));
    EXPECT_EQ(master.count(kMasterIntro), 1);
    EXPECT_EQ(master.count(kSlaveIntro), 0);
    EXPECT_EQ(master.count(kDeviceIntro), 1);
    EXPECT_EQ(master.count(kInterfaceIntro), 1);
    // Device first, then its tables, then the interface.
    EXPECT_LT(master.indexOf(kDeviceIntro), master.indexOf(kMasterIntro));
    EXPECT_LT(master.indexOf(kMasterIntro), master.indexOf(kInterfaceIntro));
    // The table is generated again from the definition and searched for as a whole. The bytes of
    // such a table are checked in the row tests.
    const QString table = ConfigurationManager::parameterTable(definition(T::KindDevice, QStringLiteral("modbus_m"))
                                                                   ->tables.value(T::Master));
    EXPECT_TRUE(master.contains(table));
}

TEST_F(ProtocolDocs, ProbePageIsTheTemplateAroundItsSections)
{
    const T* device = definition(T::KindDevice, kProbe);
    const T* interfaceDef = definition(T::KindInterface, kProbe);
    // parameterTable() returns an empty string for a null definition, so without these two checks
    // a missing one would just drop out of the expected body.
    ASSERT_NE(device->paramsDefinition, nullptr);
    ASSERT_NE(interfaceDef->paramsDefinition, nullptr);
    // The order is device intro and parameters, then a heading with the device's master table,
    // then interface intro and parameters. The heading's title contains markup and has to appear
    // escaped.
    const QString body = kDeviceIntro + ConfigurationManager::parameterTable(device->paramsDefinition)
                         + QStringLiteral("<h3>Сигналы &lt;i&gt;</h3>") + kMasterIntro
                         + ConfigurationManager::parameterTable(device->tables.value(T::Master)) + kInterfaceIntro
                         + ConfigurationManager::parameterTable(interfaceDef->paramsDefinition);
    EXPECT_EQ(pageText(kProbe), expectedPage(QStringLiteral("Проба документации"), body));

    // The same headings after parsing: the escaped title reads back with its angle brackets and
    // creates no element.
    EXPECT_EQ(pages.value(kProbe).value(QStringLiteral("sections")).toArray(),
              QJsonArray({QStringLiteral("Параметры устройства"), QStringLiteral("Сигналы <i>"),
                          QStringLiteral("Параметры интерфейса")}));
}

TEST_F(ProtocolDocs, NothingToDocumentGivesAnEmptyBody)
{
    // The title is text: its markup is escaped and its marks are not replaced.
    const QString title = protocolTitle(kHostile);
    EXPECT_EQ(title, QStringLiteral("<script>alert('x')</script> {{PARAMETERS}} & {{TITLE}}"));
    // The body is empty because neither intros nor tables are written for this protocol. A
    // generator that filled in the title first and then searched for the parameter mark would hit
    // the one inside the title. Angle brackets and the ampersand are escaped, apostrophes are not.
    EXPECT_EQ(pageText(kHostile),
              expectedPage(QStringLiteral("&lt;script&gt;alert('x')&lt;/script&gt; {{PARAMETERS}} &amp; {{TITLE}}"),
                           QString()));
    EXPECT_EQ(pages.value(kHostile).value(QStringLiteral("heading")).toString(), title);
}

// --- rows -----------------------------------------------------------------------------

TEST_F(ProtocolDocs, FieldRowsByteForByte)
{
    const T* params = definition(T::KindDevice, kProbe)->paramsDefinition;
    const QString table = ConfigurationManager::parameterTable(params);
    ASSERT_TRUE(table.startsWith(kTableStart));
    // The title of the flag's "true" option, translated or not.
    const int flag = params->fieldIndex(QStringLiteral("enabled"));
    // Has to hold before the index is used, since at() does not accept a negative one.
    ASSERT_GE(flag, 0);
    // Two options, so at(1) below exists and is the one for "true".
    ASSERT_EQ(params->fields.at(flag).options.options.size(), 2);
    const QString yes = params->fields.at(flag).options.options.at(1).title;
    ASSERT_TRUE(table.endsWith(kTableEnd));

    const QString options = QStringLiteral("<br><b>Возможные опции</b>: ");
    // A condition is put together as this start, the deciding field's title, the middle, the
    // accepted values and the end.
    const QString condition = QStringLiteral("<br><b>Условие</b>: параметр используется, только если параметр \"<b>");
    const QString conditionMiddle = QStringLiteral("</b>\" выставлен в \"<b>");
    const QString conditionEnd = QStringLiteral("</b>\"");
    // Rows in the order of the definition: indexes 0 to 11 belong to the first group, index 12 to
    // the second.
    const QString rows[] = {
        // Default 2 is the title of option 2; options without descriptions inline.
        row(QStringLiteral("Режим"), QStringLiteral("Выбор значения"),
            QStringLiteral("Режим работы<br><b>Значение по умолчанию</b>: Третий") + options
                + QStringLiteral("\"Первый\", \"Второй\", \"Третий\"")),
        row(QStringLiteral("Коэффициент"), QStringLiteral("Вещественное число"),
            QStringLiteral("<br><b>Максимум</b>: 1.5")),
        row(QStringLiteral("Смещение"), QStringLiteral("Вещественное число"),
            QStringLiteral("<br><b>Диапазон</b>: 0.3...1e+09<br><b>Значение по умолчанию</b>: 0.5")),
        // A default of 0 and a default that is no number are not shown.
        row(QStringLiteral("Повторы"), QStringLiteral("Целое число"), QString()),
        row(QStringLiteral("Константа"), QStringLiteral("Нередактируемое поле"),
            kConstantNote + QStringLiteral("Постоянное значение")),
        row(QStringLiteral("Метка"), QStringLiteral("Строка"), QString()),
        // Not editable: the template note alone, although important, limited,
        // defaulted, conditional and with options.
        row(QStringLiteral("Замороженный"), QStringLiteral("Нередактируемое поле"),
            kTemplateNote + QStringLiteral("Задаётся шаблоном")),
        // Options with descriptions as a table.
        row(QStringLiteral("Вид"), QStringLiteral("Выбор значения"),
            kImportantNote
                + QStringLiteral("<br><b>Возможные опции</b>:<br><table class=\"table table-striped table-bordered\" "
                                 "border=1 cellspacing=0><thead><tr><th>Параметр</th><th>Описание</th></tr></thead>"
                                 "<tbody><tr><td><p>tcp</p></td><td><p>Поток</p></td></tr><tr><td><p>udp</p></td>"
                                 "<td><p>Датаграммы</p></td></tr> </tbody></table>")),
        // A flag never lists its options.
        row(QStringLiteral("Включено"), QStringLiteral("Флаг (да/нет)"),
            QStringLiteral("<br><b>Значение по умолчанию</b>: ") + yes),
        // Conditions name the deciding field by its title; indexes of an
        // option field become option titles, an index past them stays.
        row(QStringLiteral("По режиму"), QStringLiteral("Строка"),
            condition + QStringLiteral("Режим") + conditionMiddle + QStringLiteral("Первый, Третий, 7") + conditionEnd),
        // Options chosen by value: the values as they are.
        row(QStringLiteral("По виду"), QStringLiteral("Строка"),
            condition + QStringLiteral("Вид") + conditionMiddle + QStringLiteral("udp") + conditionEnd),
        // A deciding field that is not in the definition: its id.
        row(QStringLiteral("По другому"), QStringLiteral("Строка"),
            condition + QStringLiteral("elsewhere") + conditionMiddle + QStringLiteral("1") + conditionEnd),
        row(QStringLiteral("Сырое"), QStringLiteral("&mdash;"), QString()),
    };
    // With more than one group, each group starts with a row that spans all three columns.
    QString expected = kTableStart + QStringLiteral("<tr><td colspan=\"3\"><p>Main</p></td></tr>");
    // 12 is the number of rows in the first group. A field added there changes this limit and the
    // index of the last row below.
    for (int i = 0; i < 12; ++i)
        expected += rows[i];
    expected += QStringLiteral("<tr><td colspan=\"3\"><p>Дополнительно &lt;b&gt;&amp;&lt;/b&gt;</p></td></tr>")
                + rows[12] + kTableEnd;
    // Compared as std::string, which gtest prints as text when the two differ.
    EXPECT_EQ(table.toStdString(), expected.toStdString());
}

TEST_F(ProtocolDocs, OneGroupShowsNoGroupRow)
{
    // The interface has a single group, so the row follows the table head directly, without the
    // spanning row seen in the device table.
    EXPECT_EQ(ConfigurationManager::parameterTable(definition(T::KindInterface, kProbe)->paramsDefinition),
              kTableStart
                  + row(QStringLiteral("Порт"), QStringLiteral("Целое число"),
                        QStringLiteral("Порт сервера<br><b>Диапазон</b>: 0...65535<br><b>Значение по умолчанию</b>: 502"))
                  + kTableEnd);
}

TEST_F(ProtocolDocs, ParsedRowsOfTheProbe)
{
    ASSERT_TRUE(peerError.isEmpty()) << peerError.toStdString();
    // Device parameters: group rows and field rows as a reader sees them.
    const QJsonArray device = parsedRows(kProbe, 0);
    QStringList seen;
    for (const QJsonValue& value : device) {
        const QJsonObject parsed = value.toObject();
        // Only group rows have the "group" key; field rows are reduced to title and type, joined
        // by a bar.
        seen << (parsed.contains(QStringLiteral("group"))
                     ? QStringLiteral("group:") + parsed.value(QStringLiteral("group")).toString()
                     : parsed.value(QStringLiteral("title")).toString() + QLatin1Char('|')
                           + parsed.value(QStringLiteral("type")).toString());
    }
    // Entities are decoded here: the escaped group title shows its markup as text, and the dash
    // entity of an unknown type becomes the dash itself.
    EXPECT_EQ(seen, QStringList({QStringLiteral("group:Main"), QStringLiteral("Режим|Выбор значения"),
                                 QStringLiteral("Коэффициент|Вещественное число"),
                                 QStringLiteral("Смещение|Вещественное число"), QStringLiteral("Повторы|Целое число"),
                                 QStringLiteral("Константа|Нередактируемое поле"), QStringLiteral("Метка|Строка"),
                                 QStringLiteral("Замороженный|Нередактируемое поле"),
                                 QStringLiteral("Вид|Выбор значения"), QStringLiteral("Включено|Флаг (да/нет)"),
                                 QStringLiteral("По режиму|Строка"), QStringLiteral("По виду|Строка"),
                                 QStringLiteral("По другому|Строка"), QStringLiteral("group:Дополнительно <b>&</b>"),
                                 QStringLiteral("Сырое|—")}));

    // The group row takes index 0, so the eighth field is at index 8.
    const QJsonObject kind = device.at(8).toObject();
    EXPECT_EQ(kind.value(QStringLiteral("options")).toArray(),
              QJsonArray({QJsonArray({QStringLiteral("tcp"), QStringLiteral("Поток")}),
                          QJsonArray({QStringLiteral("udp"), QStringLiteral("Датаграммы")})}));
    // Line breaks add no text in the parsed description, which is why its parts follow each other
    // without a space.
    EXPECT_EQ(device.at(1).toObject().value(QStringLiteral("desc")).toString(),
              QStringLiteral("Режим работыЗначение по умолчанию: ТретийВозможные опции: \"Первый\", \"Второй\", "
                             "\"Третий\""));

    // Markup in a field's title and description reads back as the text it was.
    const QJsonObject hostile = parsedRows(kProbe, 1).at(0).toObject();
    EXPECT_EQ(hostile.value(QStringLiteral("title")).toString(), QStringLiteral("<script>alert(1)</script>"));
    EXPECT_EQ(hostile.value(QStringLiteral("desc")).toString(), QStringLiteral("a < b & c > \"d\""));
    // Looks at the raw page, so it also fails if the parser should be lenient about an unescaped
    // tag.
    EXPECT_FALSE(pageText(kProbe).contains(QStringLiteral("<script")));
}

// Limits in C's %.9g; defaults by option title, hidden when 0 or not a number.
TEST(ProtocolDocsRows, NumbersAndDefaults)
{
    struct Case
    {
        // An empty variant means the limit is not set. Both limits give a range, one alone gives a
        // minimum or a maximum.
        QVariant min;
        QVariant max;
        // Given as text or as a number. With options a and b, "1" shows b, while "5" is past the
        // end and shows as 5. A 0 stays hidden even when option 0 exists.
        QVariant defaultValue;
        QStringList options;
        QString shown;
    };
    // Nine significant digits: 0.1 + 0.2 prints as 0.3, 123456789 stays whole, and the ten digits
    // of 1234567891 become 1.23456789e+09. 1e9 already needs ten digits and switches to exponent
    // form, as does anything below 0.0001.
    const Case cases[] = {
        {0, 65535, {}, {}, QStringLiteral("<br><b>Диапазон</b>: 0...65535")},
        {{}, 1.5, {}, {}, QStringLiteral("<br><b>Максимум</b>: 1.5")},
        {0.1 + 0.2, {}, {}, {}, QStringLiteral("<br><b>Минимум</b>: 0.3")},
        {{}, 1e9, {}, {}, QStringLiteral("<br><b>Максимум</b>: 1e+09")},
        {{}, 123456789.0, {}, {}, QStringLiteral("<br><b>Максимум</b>: 123456789")},
        {{}, 1234567891.0, {}, {}, QStringLiteral("<br><b>Максимум</b>: 1.23456789e+09")},
        {0.0001, {}, {}, {}, QStringLiteral("<br><b>Минимум</b>: 0.0001")},
        {0.00001234, {}, {}, {}, QStringLiteral("<br><b>Минимум</b>: 1.234e-05")},
        {-2.5, 1.0 / 3, {}, {}, QStringLiteral("<br><b>Диапазон</b>: -2.5...0.333333333")},
        {{}, 2.0 / 3, {}, {}, QStringLiteral("<br><b>Максимум</b>: 0.666666667")},
        {{}, {}, QStringLiteral("0"), {}, QString()},
        {{}, {}, 0, {QStringLiteral("zero")}, QString()},
        {{}, {}, QStringLiteral("0.0"), {}, QString()},
        {{}, {}, QStringLiteral("abc"), {}, QString()},
        {{}, {}, QStringLiteral("7"), {}, QStringLiteral("<br><b>Значение по умолчанию</b>: 7")},
        {{}, {}, QStringLiteral("1"), {QStringLiteral("a"), QStringLiteral("b")},
         QStringLiteral("<br><b>Значение по умолчанию</b>: b")},
        {{}, {}, QStringLiteral("5"), {QStringLiteral("a"), QStringLiteral("b")},
         QStringLiteral("<br><b>Значение по умолчанию</b>: 5")},
        {{}, {}, QStringLiteral("<1>"), {}, QString()},
    };
    for (const Case& c : cases) {
        // A new definition for each case, so the table has exactly one field and no group row.
        T definition;
        TreeItemConfigField field;
        field.id = QStringLiteral("f");
        field.title = QStringLiteral("F");
        // The type stays "double" also in the cases with options: the options are listed, but the
        // type column does not turn into a choice.
        field.type = QStringLiteral("double");
        field.min = c.min;
        field.max = c.max;
        field.defaultValue = c.defaultValue;
        field.options.makeOptions(c.options, false);
        definition.appendField(field);
        // Inline options come after the limits and the default. For a and b this gives the two
        // titles in quotes, separated by a comma.
        const QString inlineOptions =
            c.options.isEmpty() ? QString()
                                : QStringLiteral("<br><b>Возможные опции</b>: \"") + c.options.join(QStringLiteral("\", \""))
                                      + QLatin1Char('"');
        EXPECT_EQ(ConfigurationManager::parameterTable(&definition),
                  kTableStart + row(QStringLiteral("F"), QStringLiteral("Вещественное число"), c.shown + inlineOptions)
                      + kTableEnd)
            << c.shown.toStdString();
    }
}

TEST(ProtocolDocsRows, NoFieldsNoTable)
{
    // No definition and a definition without fields both give an empty string, not a table head
    // without rows. An empty page body depends on this.
    EXPECT_EQ(ConfigurationManager::parameterTable(nullptr), QString());
    const T empty;
    EXPECT_EQ(ConfigurationManager::parameterTable(&empty), QString());
}

TEST(ProtocolDocsRows, TypeNames)
{
    // Pairs of type id and shown name. Some ids share a name. The last three are not known to the
    // generator and give a dash, so the markup in "<b>" never gets into the page.
    const char* const cases[][2] = {
        {"string", "Строка"},          {"hidden", "Нередактируемое поле"}, {"float", "Вещественное число"},
        {"double", "Вещественное число"}, {"int", "Целое число"},           {"bool", "Флаг (да/нет)"},
        {"checkbox", "Флаг (да/нет)"}, {"select", "Выбор значения"},       {"select_value", "Выбор значения"},
        {"hexint", "&mdash;"},         {"", "&mdash;"},                    {"<b>", "&mdash;"},
    };
    for (const auto& c : cases) {
        T definition;
        TreeItemConfigField field;
        field.id = QStringLiteral("f");
        field.title = QStringLiteral("F");
        field.type = QString::fromUtf8(c[0]);
        definition.appendField(field);
        // A hidden field shows as not editable and also carries the constant note; the other types
        // have an empty description here.
        const QString note = field.type == QLatin1String("hidden") ? kConstantNote : QString();
        EXPECT_EQ(ConfigurationManager::parameterTable(&definition),
                  kTableStart + row(QStringLiteral("F"), QString::fromUtf8(c[1]), note) + kTableEnd)
            << c[0];
    }
}

// --- group pages ----------------------------------------------------------------------

TEST_F(ProtocolDocs, GroupPagesOnlyInGroupFoldersThatExist)
{
    QTemporaryDir out;
    // Only one of the two group folders is made, so the run shows one that is filled and one that
    // is left out.
    ASSERT_TRUE(QDir(out.path()).mkdir(QStringLiteral("InterfaceParams")));
    MessageLog log(manager);
    ASSERT_TRUE(manager->writeDocs(out.path(), true));
    // A missing group folder is a normal case: it is neither created nor reported, and the run
    // still succeeds.
    EXPECT_TRUE(log.texts.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(out.filePath(QStringLiteral("DeviceTable"))));
    // Joining two sorted lists does not give a sorted one, so the result is sorted again before
    // comparing.
    QStringList expected = expectedPages(*manager) + expectedPages(*manager, QStringLiteral("InterfaceParams/"));
    expected.sort();
    EXPECT_EQ(pagesBelow(out.path()), expected);
    // The kind's own fields, not its parameters.
    const QString table = ConfigurationManager::parameterTable(definition(T::KindInterface, kProbe));
    // An empty table would make the page comparison below pass without showing any group content.
    ASSERT_FALSE(table.isEmpty());
    EXPECT_EQ(QString::fromUtf8(readFile(out.filePath(QStringLiteral("InterfaceParams/docs_probe.html")))),
              expectedPage(QStringLiteral("Проба документации"), table));

    ASSERT_TRUE(QDir(out.path()).mkdir(QStringLiteral("DeviceTable")));
    ASSERT_TRUE(manager->writeDocs(out.path(), true));
    // With both folders there is one main page and two group pages per protocol, so 25 protocols
    // would give 75 files.
    EXPECT_EQ(pagesBelow(out.path()).size(), 3 * manager->protocolDefinitions().writtenKeys().size());
    EXPECT_EQ(QString::fromUtf8(readFile(out.filePath(QStringLiteral("DeviceTable/docs_probe.html")))),
              expectedPage(QStringLiteral("Проба документации"),
                           ConfigurationManager::parameterTable(definition(T::KindDevice, kProbe))));
}

TEST_F(ProtocolDocs, GroupPageThatCannotBeWrittenEndsThatProtocolsGroupPages)
{
    QTemporaryDir out;
    const QStringList ids = manager->protocolDefinitions().writtenKeys();
    ASSERT_GE(ids.size(), 2);
    // A folder with the page's name blocks the file. Unlike removed write permission, this also
    // works when the tests run with administrator rights.
    ASSERT_TRUE(QDir(out.path()).mkpath(QStringLiteral("DeviceTable/") + ids.at(0) + QStringLiteral(".html")));
    ASSERT_TRUE(QDir(out.path()).mkdir(QStringLiteral("InterfaceParams")));
    MessageLog log(manager);
    // One failed group page is enough for a false result, although the run goes on.
    EXPECT_FALSE(manager->writeDocs(out.path(), true));
    // Exactly one message is expected, so the first protocol's other group page is skipped without
    // a second report.
    ASSERT_EQ(log.severities, QList<int>{3});
    EXPECT_TRUE(log.texts.at(0).contains(ids.at(0))) << log.texts.at(0).toStdString();
    // Main pages do not depend on the group pages: the first protocol has its own too.
    for (const QString& id : ids)
        EXPECT_TRUE(QFileInfo(out.filePath(id + QStringLiteral(".html"))).isFile()) << id.toStdString();
    // DeviceTable is handled before InterfaceParams, so its failure also costs the first protocol
    // this page. The second protocol below gets both.
    EXPECT_FALSE(QFileInfo::exists(out.filePath(QStringLiteral("InterfaceParams/") + ids.at(0) + QStringLiteral(".html"))));
    EXPECT_TRUE(QFileInfo::exists(out.filePath(QStringLiteral("InterfaceParams/") + ids.at(1) + QStringLiteral(".html"))));
    EXPECT_TRUE(QFileInfo::exists(out.filePath(QStringLiteral("DeviceTable/") + ids.at(1) + QStringLiteral(".html"))));
}

// --- failures -------------------------------------------------------------------------

TEST_F(ProtocolDocs, PageThatCannotBeWrittenStopsTheGeneration)
{
    QTemporaryDir out;
    const QString first = manager->protocolDefinitions().writtenKeys().value(0);
    // Again a folder in place of a file, this time for the first protocol's main page. Unlike a
    // failed group page, this ends the whole run.
    ASSERT_TRUE(QDir(out.path()).mkdir(first + QStringLiteral(".html")));
    MessageLog log(manager);
    EXPECT_FALSE(manager->writeDocs(out.path(), false));
    ASSERT_EQ(log.severities, QList<int>{3});
    EXPECT_TRUE(log.texts.at(0).contains(first + QStringLiteral(".html"))) << log.texts.at(0).toStdString();
    // Later protocols get no page; the style files were already there.
    EXPECT_EQ(QDir(out.path()).entryList({QStringLiteral("*.html")}, QDir::Files), QStringList());
    EXPECT_TRUE(QFileInfo::exists(out.filePath(QStringLiteral("bootstrap.min.css"))));
}

TEST_F(ProtocolDocs, OutputFolderThatCannotBeMadeFails)
{
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("plain"));
    {
        // The inner scope closes the file and flushes its text before the generator meets the
        // path.
        QFile plain(file);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write("not a folder");
    }
    // Two ways to fail: the target is itself a plain file, or its parent is one.
    for (const QString& target : {file, file + QStringLiteral("/docs")}) {
        // A new log for each target, so that each has to report exactly one message.
        MessageLog log(manager);
        EXPECT_FALSE(manager->writeDocs(target, false)) << target.toStdString();
        EXPECT_EQ(log.severities, QList<int>{3}) << target.toStdString();
    }
    // The generator must not overwrite or truncate a file that stands where it wanted a folder.
    EXPECT_EQ(readFile(file), QByteArray("not a folder"));
}

TEST_F(ProtocolDocs, MissingTemplateWritesNothing)
{
    QTemporaryDir out;
    // The folder is not created here, so its existence afterwards would come from the generator.
    const QString target = out.filePath(QStringLiteral("docs"));
    dropDocsResource();
    struct Restore
    {
        // A destructor, because a failed ASSERT returns from the test at once and the resource has
        // to come back on that path too.
        ~Restore() { restoreDocsResource(); }
    } restore;
    // Confirms that the template is really gone; otherwise the run below would simply succeed.
    ASSERT_FALSE(QFile::exists(kResources + QStringLiteral("_protocol.html")));
    MessageLog log(manager);
    EXPECT_FALSE(manager->writeDocs(target, false));
    EXPECT_EQ(log.severities, QList<int>{3});
    // Not even the folder is made, so the template has to be read before any output is created.
    EXPECT_FALSE(QFileInfo::exists(target));
}

// A second run replaces what an earlier one (or anything else) left.
TEST_F(ProtocolDocs, RegenerationReplacesOlderFiles)
{
    QTemporaryDir out;
    const QString style = out.filePath(QStringLiteral("bootstrap.min.css"));
    const QString page = out.filePath(kProbe + QStringLiteral(".html"));
    // One style file and one page, as both kinds of output have to be replaced.
    for (const QString& path : {style, page}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("stale");
        file.close();
        // Without write permission the old file cannot simply be opened and overwritten by an
        // ordinary user; the generator has to get it out of the way.
        file.setPermissions(QFileDevice::ReadOwner);
    }
    ASSERT_TRUE(manager->writeDocs(out.path(), false));
    // The first run meets the planted files, the second one the generator's own output.
    ASSERT_TRUE(manager->writeDocs(out.path(), false));
    EXPECT_EQ(readFile(style), readFile(kResources + QStringLiteral("bootstrap.min.css")));
    // Compared with the suite's page, which was written into an empty folder, so nothing of the
    // old text may remain.
    EXPECT_EQ(readFile(page), readFile(output + QLatin1Char('/') + kProbe + QStringLiteral(".html")));
}

// --- entry points ---------------------------------------------------------------------

TEST_F(ProtocolDocs, GenerateDocsWritesIntoTheDataFolder)
{
    QTemporaryDir dataHome;
    // Has to be a named object: an unnamed temporary would be destroyed at the end of this line,
    // before generateDocs runs.
    const ScopedDataFolder data(dataHome.path());
    ASSERT_TRUE(manager->generateDocs(false));
    const QString docs = dataHome.filePath(QStringLiteral("docs"));
    // generateDocs takes no target, so the pages are expected in the docs folder below the data
    // folder just set.
    EXPECT_EQ(pagesBelow(docs), expectedPages(*manager));
    EXPECT_EQ(readFile(docs + QStringLiteral("/docs_probe.html")),
              readFile(output + QStringLiteral("/docs_probe.html")));
}

TEST_F(ProtocolDocs, ProjectHarnessWritesThePages)
{
    QTemporaryDir out;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the child process at the suite's folder, so that it also loads the two local
    // protocols. The rest of the environment is passed on unchanged.
    environment.insert(QStringLiteral("QEL_ZOD_HOME"), home->path());
    const QString target = out.filePath(QStringLiteral("a/b"));
    const ProcessOutcome done = runProcess(QStringLiteral(CFGPROJECT_PATH), {QStringLiteral("docs"), target}, environment);
    ASSERT_EQ(done.exitCode, 0) << done.err.toStdString();
    // The lists have to match before the loop, which goes through the suite's names only and would
    // not notice an extra page.
    ASSERT_EQ(pagesBelow(target), pagesBelow(output));
    for (const QString& name : pagesBelow(output) + kStyleFiles)
        EXPECT_EQ(readFile(target + QLatin1Char('/') + name), readFile(output + QLatin1Char('/') + name))
            << name.toStdString();

    // The target lies below an existing page, which is a file, so the folder cannot be made and
    // the existing output stays as it was.
    const ProcessOutcome failed = runProcess(QStringLiteral(CFGPROJECT_PATH),
                               {QStringLiteral("docs"), output + QStringLiteral("/docs_probe.html/x")}, environment);
    EXPECT_EQ(failed.exitCode, 1);
    // The number in brackets equals the severity that the failure tests above see through the
    // Message signal.
    EXPECT_TRUE(failed.err.contains("[3]")) << failed.err.toStdString();
}

} // namespace
