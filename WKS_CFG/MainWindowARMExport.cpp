/*
 * Collects the sections, devices, signals, OPC rows and clients of the window into one
 * ChannelServerInput and passes it to exportChannelServerConfig. Table cells go through RowReader,
 * which addresses columns by their position in the list given to it, so that list and the numbers
 * used with text and flag must change together. The result comes back as log lines and a status,
 * which exportCfg shows to the user.
 */
#include "ChannelServerConfig.h"
#include "ClientInfo.h"
#include "MainTab.h"
#include "MainWindowARM.h"
#include "TableTab.h"

#include <CustomLogWidget.h>
#include <FolderInput.h>
#include <models/DeviceTableModel.h>
#include <params/ParamsModel.h>
#include <tables/DeviceTable.h>
#include <views/UserPrompts.h>

// The channel-server ini set from the tables and the client list.

namespace {

// The cells of a table row by column id, as texts.
class RowReader
{
public:
    // Looks the column indexes up once instead of for each row. A column the table lacks keeps its
    // place with a negative index, so later positions do not shift.
    RowReader(const TableTab* tab, const QStringList& columns) : m_table(tab->model->table)
    {
        for (const QString& id : columns)
            m_columns.append(m_table.columnIndex(id));
    }

    int rowCount() const { return m_table.rowCount(); }
    // Has to be called before text or flag, which read the row chosen here.
    void select(int position) { m_row = m_table.row(position); }
    QString text(int n) const
    {
        const int column = m_columns.at(n);
        return column < 0 ? QString() : m_row->value(column).toVariant().toString();
    }
    // A missing column reads as false. By the rules of QVariant, the texts "0", "false" and the
    // empty text are false too, other texts true.
    bool flag(int n) const
    {
        const int column = m_columns.at(n);
        return column >= 0 && m_row->value(column).toVariant().toBool();
    }

private:
    // A reference to the live table, not a copy: the reader must not outlive the tab.
    const DeviceTable& m_table;
    QList<int> m_columns;
    DeviceTableRowPtr m_row;
};

// Serves both TS and TI. Rows with the use flag off are passed on as well, with use set to false.
QList<ChannelServerInput::Signal> signalRows(const TableTab* tab)
{
    RowReader reader(tab, {QStringLiteral("_use"), QStringLiteral("address104"), QStringLiteral("plc_device"),
                           QStringLiteral("station104"), QStringLiteral("arm_id"), QStringLiteral("arm_comment")});
    QList<ChannelServerInput::Signal> out;
    out.reserve(reader.rowCount());
    for (int i = 0; i < reader.rowCount(); ++i) {
        reader.select(i);
        ChannelServerInput::Signal s;
        s.use = reader.flag(0);
        s.address104 = reader.text(1);
        s.plcDevice = reader.text(2);
        s.station104 = reader.text(3);
        s.armId = reader.text(4);
        s.armComment = reader.text(5);
        out.append(s);
    }
    return out;
}

ChannelServerInput::Client clientInput(const ClientInfo& client)
{
    // The model is dereferenced unchecked, so a client must have one.
    const ParamsModel& params = *client.paramsModel();
    const auto text = [&params](const char* id) { return params.value(QLatin1String(id)).toString(); };
    ChannelServerInput::Client c;
    c.serverName = text("ServerName");
    c.name = text("Name");
    c.exeName = text("ExeName");
    c.autoLoad = params.value(QStringLiteral("AutoLoad")).toBool();
    c.timeOut = text("TimeOut");
    c.sleepTime = text("SleepTime");
    c.lockedTimeOut = text("LockedTimeOut");
    c.readedTimeOut = text("ReadedTimeOut");
    c.minRefreshTime = text("MinRefreshTime");
    c.maxRefreshTime = text("MaxRefreshTime");
    c.refreshTime = text("RefreshTime");
    c.iniText = client.iniText();
    return c;
}

} // namespace

void MainWindowARM::exportCfg()
{
    ChannelServerInput input;
    input.scadaFolder = scadaFolderInput->path();

    RowReader sections(sectionsTab, {QStringLiteral("id"), QStringLiteral("title")});
    for (int i = 0; i < sections.rowCount(); ++i) {
        sections.select(i);
        input.sections.append({sections.text(0), sections.text(1)});
    }
    // Position 0 is the flag, so the texts start at 1.
    RowReader devices(devicesTab, {QStringLiteral("_use"), QStringLiteral("plc_device"), QStringLiteral("arm_section")});
    for (int i = 0; i < devices.rowCount(); ++i) {
        devices.select(i);
        ChannelServerInput::Device d;
        d.use = devices.flag(0);
        d.plcDevice = devices.text(1);
        d.armSection = devices.text(2);
        input.devices.append(d);
    }
    input.ts = signalRows(tsTab);
    input.ti = signalRows(tiTab);
    RowReader opc(opcTsTab, {QStringLiteral("opc_address"), QStringLiteral("scada_id"), QStringLiteral("type"),
                             QStringLiteral("comment")});
    for (int i = 0; i < opc.rowCount(); ++i) {
        opc.select(i);
        // The values are assigned by position, so their order must follow the fields of the
        // receiving struct.
        input.opcTs.append({opc.text(0), opc.text(1), opc.text(2), opc.text(3)});
    }
    for (const ClientInfo* client : mainTab->clients())
        input.clients.append(clientInput(*client));

    const ChannelServerExportResult result = exportChannelServerConfig(input);
    // Messages are logged whatever the status, and before the warning box opens.
    for (const WksLogLine& message : result.messages)
        logWidget->logMessage(message.text, QString(), message.severity);
    // Only this status raises a box; other outcomes show up just through their log lines.
    if (result.status == ChannelServerExportStatus::NoSections) {
        UserPrompts::Box box;
        box.parent = this;
        box.icon = QMessageBox::Warning;
        box.title = tr("ERROR");
        box.text = tr("sections is empty.");
        box.buttons = QMessageBox::Ok;
        UserPrompts::show(box);
    }
}
