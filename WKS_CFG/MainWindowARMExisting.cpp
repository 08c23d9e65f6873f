#include "ChannelServerConfig.h"
#include "FileBytes.h"
#include "InstallationFiles.h"
#include "MainTab.h"
#include "MainWindowARM.h"
#include "PlainIniGroups.h"
#include "TableTab.h"

#include <CustomLogWidget.h>
#include <CaseInsensitiveFiles.h>
#include <FolderInput.h>
#include <models/DeviceTableModel.h>
#include <tables/DeviceTable.h>
#include <tables/DeviceTableRow.h>

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSettings>
#include <QVector>

#include <algorithm>
#include <memory>

// The import of an existing installation: sections, workstation ids of the
// signals, message types and the channel-server clients from its files.

namespace {

// The path of a file of the installation; a name no entry has reads as an
// empty file.
QString installationFile(const QString& folder, const QString& name)
{
    const QString found = findFileIgnoringCase(folder, name);
    return found.isEmpty() ? folder + QLatin1Char('/') + name : found;
}

std::unique_ptr<QSettings> openIni(const QString& path)
{
    auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    settings->setIniCodec("Windows-1251");
    return settings;
}

// The keys of the groups of a client ini with their values: straight from
// the bytes when the file is plain, else through QSettings.
QVector<QVector<IniEntry>> clientIniGroups(const QString& path, const QStringList& groups)
{
    QVector<QVector<IniEntry>> out;
    QByteArray bytes;
    if (readFileBytes(path, &bytes) && readPlainIniGroups(bytes, groups, &out))
        return out;
    out.clear();
    const std::unique_ptr<QSettings> settings = openIni(path);
    for (const QString& group : groups)
        out.append(settingsGroupEntries(*settings, group));
    return out;
}

void clearTable(DeviceTable& table)
{
    if (table.rowCount() > 0)
        table.removeRows(0, table.rowCount(), false);
}

// A text of decimal digits as the number it names: "0" or up to nine digits
// without a leading zero, so two such texts are equal exactly when their
// numbers are. False for any other text.
bool canonicalNumber(const QString& text, int* number)
{
    const int size = text.size();
    if (size == 0 || size > 9 || (size > 1 && text.at(0) == QLatin1Char('0')))
        return false;
    int n = 0;
    for (const QChar ch : text) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return false;
        n = n * 10 + (ch.unicode() - '0');
    }
    *number = n;
    return true;
}

// The first row holding each text of a column: addresses are mostly plain
// numbers, kept and compared as numbers; other texts sorted by text. One
// block for all rows instead of a hash node per row.
class FirstRowByText
{
public:
    FirstRowByText(const DeviceTable& table, const QString& columnId)
    {
        const int column = table.columnIndex(columnId);
        if (column < 0)
            return;
        m_numbers.reserve(table.rowCount());
        for (int r = 0; r < table.rowCount(); ++r) {
            const QString text = table.row(r)->value(column).scalarText();
            int number = 0;
            if (canonicalNumber(text, &number))
                m_numbers.append({number, r});
            else
                m_texts.append({text, r});
        }
        firstOfEach(m_numbers);
        firstOfEach(m_texts);
    }

    // -1 when no row holds the text.
    int find(const QString& text) const
    {
        int number = 0;
        if (canonicalNumber(text, &number))
            return findIn(m_numbers, number);
        return findIn(m_texts, text);
    }

private:
    template <class Entries>
    static void firstOfEach(Entries& entries)
    {
        using Entry = typename Entries::value_type;
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.first < b.first; });
        entries.erase(std::unique(entries.begin(), entries.end(),
                                  [](const Entry& a, const Entry& b) { return a.first == b.first; }),
                      entries.end());
    }

    template <class Entries, class Key>
    static int findIn(const Entries& entries, const Key& key)
    {
        using Entry = typename Entries::value_type;
        const auto at = std::lower_bound(entries.cbegin(), entries.cend(), key,
                                         [](const Entry& e, const Key& k) { return e.first < k; });
        return at != entries.cend() && at->first == key ? at->second : -1;
    }

    QVector<QPair<int, int>> m_numbers;
    QVector<QPair<QString, int>> m_texts;
};

// The workstation ids of the TI and TS keys of Iec104_clnt.ini go to the
// first row holding their address; of two keys for one row the later in
// key order wins.
void restoreSignalIds(const QString& iecPath, DeviceTable& ti, DeviceTable& ts)
{
    QVector<QVector<IniEntry>> groups = clientIniGroups(iecPath, {QStringLiteral("TI"), QStringLiteral("TS")});
    DeviceTable* const tables[] = {&ti, &ts};
    for (int k = 0; k < 2; ++k) {
        DeviceTable& table = *tables[k];
        const int armId = table.columnIndex(QStringLiteral("arm_id"));
        if (armId >= 0) {
            const FirstRowByText rowByAddress(table, QStringLiteral("address104"));
            // setValue's one-cell map, made once for all rows.
            QMap<int, ExtQVariant> cell;
            for (const IniEntry& entry : qAsConst(groups[k])) {
                const int row = rowByAddress.find(signalAddressOfValue(entry.value));
                if (row < 0)
                    continue;
                const ExtQVariant id = windows1251Key(entry.key);
                cell.insert(armId, id);
                table.row(row)->setValues(cell);
            }
        }
        groups[k] = QVector<IniEntry>();
    }
}

// Indexes beyond the file's own groups name no client; a huge ClientCount
// stops there instead of making millions of nameless clients.
int usableClientCount(QSettings& main, int count)
{
    const QStringList groups = main.childGroups();
    static const QRegularExpression numbered(QStringLiteral("^(?:DataServ|Client)(\\d{1,9})$"));
    int limit = groups.size();
    for (const QString& group : groups) {
        const QRegularExpressionMatch match = numbered.match(group);
        if (match.hasMatch())
            limit = std::max(limit, match.captured(1).toInt());
    }
    return std::min(count, limit);
}

} // namespace

void MainWindowARM::importExisting()
{
    const QString folder = scadaFolderInput->path();
    const QString iecPath = findFileIgnoringCase(folder, QStringLiteral("Iec104_clnt.ini"));
    if (iecPath.isEmpty()) {
        logWidget->logMessage(tr("Iec104_clnt.ini not exist."), QString(), 3);
        return;
    }
    const QString mainPath = findFileIgnoringCase(folder, QStringLiteral("OSTRELChanelServer.ini"));
    if (mainPath.isEmpty()) {
        logWidget->logMessage(tr("OSTRELChanelServer.ini not exist."), QString(), 3);
        return;
    }
    modified = true;

    DeviceTable& sections = sectionsTab->model->table;
    clearTable(sections);
    QList<InstallationSection> sectionList;
    QFile stations(installationFile(folder, QStringLiteral("stations.txt")));
    if (stations.open(QIODevice::ReadOnly)) {
        sectionList = parseStationsText(stations.readAll());
    } else {
        QSettings ts(installationFile(folder, QStringLiteral("ts.ini")), QSettings::IniFormat);
        ts.beginGroup(QStringLiteral("DataBlock"));
        for (const QString& key : dataBlockSections(ts.childKeys())) {
            const QString id = windows1251Key(key);
            sectionList.append({id, id});
        }
    }
    for (const InstallationSection& section : sectionList) {
        const DeviceTableRowPtr row = sections.insertRow(sections.rowCount());
        row->setValueByName(QStringLiteral("id"), section.id);
        row->setValueByName(QStringLiteral("title"), section.title);
    }

    restoreSignalIds(iecPath, tiTab->model->table, tsTab->model->table);
    for (TableTab* tab : {tsTab, tiTab, sectionsTab})
        tab->resetModel();

    const std::unique_ptr<QSettings> mes = openIni(installationFile(folder, QStringLiteral("Mes.ini")));
    DeviceTable& mestype = mesTypeTab->model->table;
    clearTable(mestype);
    for (const InstallationMessageType& type : readMessageTypes(*mes)) {
        const DeviceTableRowPtr row = mestype.findOrCreateRow(type.armId, true);
        row->setValueByName(QStringLiteral("arm_number"), type.number);
        row->setValueByName(QStringLiteral("comment_full"), type.comment);
        row->setValueByName(QStringLiteral("public"), type.isPublic);
    }
    mesTypeTab->resetModel();

    const std::unique_ptr<QSettings> main = openIni(mainPath);
    const int count = usableClientCount(*main, iniValueText(main->value(QStringLiteral("common/ClientCount"))).toInt());
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names.append(iniValueText(main->value(QStringLiteral("DataServ%1/ServerName").arg(i))));
    mainTab->clearClients();
    for (const QString& name : names) {
        if (!staysInFolder(name)) {
            logWidget->logMessage(tr("The server name \"%1\" cannot name a file in the scada folder, "
                                     "its ini file is not read")
                                      .arg(name),
                                  QString(), 3);
            mainTab->importClient(name, main.get(), count, nullptr);
            continue;
        }
        const std::unique_ptr<QSettings> client =
            openIni(installationFile(folder, name + QStringLiteral(".ini")));
        mainTab->importClient(name, main.get(), count, client.get());
    }
}
