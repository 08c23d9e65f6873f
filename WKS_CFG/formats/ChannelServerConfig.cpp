/*
 * Builds the texts of a channel server's ini files in memory from table rows and client
 * parameters. buildChannelServerFiles first collects the section ids and device settings, then
 * runs buildPass for ts and for ti, which number the signals and add address lines to one shared
 * list. A loop over the clients then extends the main file and the process list and makes a file
 * per client. The address lines are appended to client files last, so the passes and the loop must
 * both have run. The start numbers from serverRange have to agree with the numbering in buildPass.
 */
#include "ChannelServerConfig.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kMainIni = QStringLiteral("OSTRELChanelServer");
const QString kIec104 = QStringLiteral("Iec104_clnt");
const QString kCorba = QStringLiteral("Corba_clnt");
const QString kOpc = QStringLiteral("OstrelOPCClient");

using Client = ChannelServerInput::Client;
using Signal = ChannelServerInput::Signal;

// One signal of a block: "key=number" in the block's own section and "number=comment" under
// [Names].
struct TagEntry
{
    QString key;
    QString number;
    QString comment;
};

// Becomes one ini section. A block that stays without entries is left out of the file.
struct Block
{
    QString name;
    QList<TagEntry> entries;
};

// The lines of the opc_ts rows, numbered on after the ts rows.
struct OpcLines
{
    // The four lists grow together, one line per opc_ts row: address to client and id, "-address"
    // to type, id to number, number to comment.
    QStringList local;
    QStringList equal;
    QStringList numbers;
    QStringList names;
};

// One pass over ts or ti: the file text, and the address lines it adds.
struct PassInput
{
    // All members are references, so the objects they name must live until both passes have
    // returned.
    const ChannelServerInput& input;
    const QSet<QString>& usedDevices;
    const QHash<QString, QString>& deviceSections;
    const QSet<QString>& sectionIds;
    const OpcLines& opc;
};

QString tr(const char* text)
{
    // The context is fixed, so the texts are looked up among the translations of "MainWindowARM".
    return QCoreApplication::translate("MainWindowARM", text);
}

bool clientExists(const QList<Client>& clients, const QString& serverName)
{
    const QString wanted = serverName.toLower();
    for (const Client& c : clients) {
        if (c.serverName.toLower() == wanted)
            return true;
    }
    return false;
}

// The bit of client k in the channel server's 32-bit masks; none from 32 on.
QString maskText(int k)
{
    // Client 5 gets 32 and client 30 gets 1073741824. Client 31 needs the sign bit, which a shift
    // of a signed 1 should not reach, so its value is spelled out below.
    if (k <= 30)
        return QString::number(qint32(1) << k);
    if (k == 31)
        return QStringLiteral("-2147483648");
    return QStringLiteral("0");
}

// Server names whose "<name>.ini" would leave the folder or overwrite one of
// the set's own files.
bool usableFileName(const QString& name)
{
    // staysInFolder accepts an empty name, so that case is refused here.
    if (name.isEmpty() || !staysInFolder(name))
        return false;
    static const QStringList own{QStringLiteral("ts"), QStringLiteral("ti"), QStringLiteral("comserv"),
                                 kMainIni, QStringLiteral("stations")};
    // Letter case is ignored because "TS.ini" and "ts.ini" are the same file on Windows.
    return !own.contains(name, Qt::CaseInsensitive);
}

// Every run of CR and LF becomes one CR LF.
QString collapseLineBreaks(const QString& text)
{
    QString out;
    // Room for growth, since a lone LF becomes two characters.
    out.reserve(text.size() + text.size() / 16);
    bool inBreak = false;
    for (const QChar ch : text) {
        const bool isBreak = ch == QLatin1Char('\r') || ch == QLatin1Char('\n');
        // Only the first character of a run writes a break, so empty lines disappear: "a", LF, LF,
        // "b" becomes "a", CR LF, "b".
        if (isBreak && !inBreak)
            out += kCrLf;
        else if (!isBreak)
            out += ch;
        inBreak = isBreak;
    }
    return out;
}

QStringList mainIniHead(int n)
{
    // Fixed settings first. In the text after them arg() replaces every %1, so all five counts
    // take the number of clients.
    QStringList lines{
        QStringLiteral("[common]"),
        QStringLiteral("TSFile=OSTRELChanelTSFile"),
        QStringLiteral("TIFile=OSTRELChanelTIFile"),
        QStringLiteral("MesFile=OSTRELChanelMesFile"),
        QStringLiteral("ServName=OSTRELChanelServer"),
        QStringLiteral("MesFileSize=1024"),
        QStringLiteral("MesTask=1"),
        QStringLiteral("SleepTime=10"),
        QStringLiteral("SlowTimeOut=500"),
        QStringLiteral("LockedTimeOut=50"),
        QStringLiteral("GetMutexTimeOut=5000"),
        QStringLiteral("RunServerTimeOut=10000"),
        QStringLiteral("OstrelExit=1"),
        QStringLiteral("MesClientSize=100"),
        QStringLiteral("TaskBase=0"),
        QStringLiteral("MainPath=.\\"),
    };
    // The empty part after the last LF and one more line make two empty lines.
    lines += QStringLiteral("DataServCount=%1\nTSServCount=%1\nTIServCount=%1\nMesServCount=%1\n"
                            "BegStateTI=0\nClientCount=%1\n")
                 .arg(n)
                 .split(QLatin1Char('\n'));
    lines += QString();
    return lines;
}

OpcLines opcLines(const ChannelServerInput& input)
{
    OpcLines opc;
    // Counts all ts rows, including those buildPass skips, so the OPC numbers cannot meet the ts
    // numbers. With 200 rows of which 150 are numbered, ts uses 0 to 149 and OPC starts at 200.
    int n = input.ts.size();
    for (const ChannelServerInput::OpcSignal& row : input.opcTs) {
        const QString number = QString::number(n++);
        opc.local += row.opcAddress + QStringLiteral("=OstrelOPCClient.") + row.scadaId;
        opc.equal += QLatin1Char('-') + row.opcAddress + QLatin1Char('=') + row.type;
        opc.numbers += row.scadaId + QLatin1Char('=') + number;
        opc.names += number + QLatin1Char('=') + row.comment;
    }
    return opc;
}

QString buildPass(const PassInput& p, bool ti, QStringList& addresses)
{
    const ChannelServerInput& input = p.input;
    const int clientCount = input.clients.size();
    // Opens this pass's part of the shared address list. The caller runs ts before ti, which fixes
    // the order of the two parts.
    addresses += ti ? QStringLiteral("[TI]") : QStringLiteral("[TS]");

    QList<Block> blocks;
    QHash<QString, int> sectionBlock;
    // The next signal number. It starts at 0 for ts and after the state entries for ti.
    int c = 0;
    if (ti) {
        // The states take the first ti numbers. With two clients the server has 0, the clients 1
        // and 2, UnRealTimeMode 3 and RedundanceMode 4, so the first ti row gets 5. serverRange
        // computes the same start, so an added state must be counted there too.
        QList<TagEntry> states{{QStringLiteral("State_OSTRELChanelServer"), QStringLiteral("0"), QString()}};
        for (int i = 1; i <= clientCount; ++i)
            states += {QStringLiteral("State_") + input.clients.at(i - 1).serverName, QString::number(i), QString()};
        states += {QStringLiteral("UnRealTimeMode"), QString::number(clientCount + 1), QString()};
        states += {QStringLiteral("RedundanceMode"), QString::number(clientCount + 2), QString()};
        blocks += {kMainIni, states};
        // The same states under a second name. This copy supplies their [Names] lines, since the
        // block named after the server is skipped there.
        blocks += {QStringLiteral("SystemBlock"), states};
        c = clientCount + 3;
    }
    // Positions rather than pointers, because the list still grows. -1 means that no such client
    // exists.
    int iecBlock = -1;
    int corbaBlock = -1;
    if (clientExists(input.clients, kIec104)) {
        iecBlock = blocks.size();
        blocks += {kIec104, {}};
    }
    if (clientExists(input.clients, kCorba)) {
        corbaBlock = blocks.size();
        blocks += {kCorba, {}};
    }
    for (const ChannelServerInput::Section& s : input.sections) {
        // A repeated id numbers into its later block.
        sectionBlock.insert(s.id, blocks.size());
        blocks += {s.id, {}};
    }

    for (const Signal& row : ti ? input.ti : input.ts) {
        // A skipped row takes no number and gives no address line. A device that is absent from
        // the devices table counts as unused.
        if (!row.use || row.address104 == QLatin1String("0") || !p.usedDevices.contains(row.plcDevice))
            continue;
        addresses += row.armId + QLatin1Char('=') + row.station104 + QLatin1Char('.') + row.address104;
        // A device without a section, or with one no section row has, gives
        // the address only.
        const QString section = p.deviceSections.value(row.plcDevice);
        if (section.isEmpty() || !p.sectionIds.contains(section))
            continue;
        // The number advances only for rows that reach this line, so the numbers handed out have
        // no gaps.
        const TagEntry entry{row.armId, QString::number(c++), row.armComment};
        blocks[sectionBlock.value(section)].entries += entry;
        // The IEC 104 and CORBA blocks collect the entries of all sections, under the same numbers
        // as in the section blocks.
        if (iecBlock >= 0)
            blocks[iecBlock].entries += entry;
        if (corbaBlock >= 0)
            blocks[corbaBlock].entries += entry;
    }

    QStringList names{QStringLiteral("[Names]")};
    QStringList dataBlock{QStringLiteral("[DataBlock]")};
    QStringList text;
    for (const Block& b : qAsConst(blocks)) {
        if (b.entries.isEmpty())
            continue;
        text += QLatin1Char('[') + b.name + QLatin1Char(']');
        // Keys are upper-cased here while the address lines keep the spelling of armId. That is
        // why migrationAddressByName compares keys without regard to case.
        for (const TagEntry& e : b.entries)
            text += e.key.toUpper() + QLatin1Char('=') + e.number;
        // A block is described by its first number and its entry count. The empty blocks were
        // skipped above, so first() has an entry to return.
        dataBlock += b.name + QLatin1Char('=') + b.entries.first().number;
        dataBlock += b.name + QStringLiteral("_Count=") + QString::number(b.entries.size());
        // These repeat entries named elsewhere.
        if (b.name == kMainIni || b.name == kIec104 || b.name == kCorba)
            continue;
        for (const TagEntry& e : b.entries)
            names += e.number + QLatin1Char('=') + e.comment;
    }
    // OPC signals belong to the ts file. The same lines go out under two section names, each with
    // its own start and count under [DataBlock].
    if (!ti && !input.opcTs.isEmpty()) {
        const QString first = QString::number(input.ts.size());
        const QString count = QString::number(input.opcTs.size());
        names += p.opc.names;
        text += QStringLiteral("[OstrelOPCClient]");
        text += p.opc.numbers;
        text += QStringLiteral("[OPC]");
        text += p.opc.numbers;
        dataBlock += QStringLiteral("OstrelOPCClient=") + first;
        dataBlock += QStringLiteral("OstrelOPCClient_Count=") + count;
        dataBlock += QStringLiteral("OPC=") + first;
        dataBlock += QStringLiteral("OPC_Count=") + count;
    }
    // An empty line closes this part of the address list.
    addresses += QString();
    return names.join(kCrLf) + kCrLf + dataBlock.join(kCrLf) + kCrLf + text.join(kCrLf);
}

enum class ServerKind { Iec104OrCorba, Opc, Plain };

ServerKind serverKind(const QString& serverName)
{
    // Compared in lower case, as in clientExists, so both treat a differently spelled name alike.
    const QString lower = serverName.toLower();
    if (lower == QLatin1String("iec104_clnt") || lower == QLatin1String("corba_clnt"))
        return ServerKind::Iec104OrCorba;
    if (lower == QLatin1String("ostrelopcclient"))
        return ServerKind::Opc;
    return ServerKind::Plain;
}

struct ServerRange
{
    QString tsStart;
    QString tsCount;
    QString tiStart;
    QString tiCount;
};

ServerRange serverRange(ServerKind kind, const ChannelServerInput& input)
{
    // Three more than the number of clients: the server state, UnRealTimeMode and RedundanceMode
    // come on top of one state per client.
    const QString tiStart = QString::number(input.clients.size() + 3);
    switch (kind) {
    case ServerKind::Iec104OrCorba:
        // The counts are whole table sizes, so rows that buildPass skips are included.
        return {QStringLiteral("0"), QString::number(input.ts.size()), tiStart, QString::number(input.ti.size())};
    case ServerKind::Opc:
        // The start repeats the count: the channel server has always been
        // given this, although ts.ini numbers the OPC signals from the ts
        // row count on.
        return {QString::number(input.opcTs.size()), QString::number(input.opcTs.size()), tiStart,
                QStringLiteral("0")};
    case ServerKind::Plain:
        break;
    }
    // A plain client has no signals of its own, but its ini file still gets these lines.
    return {QStringLiteral("0"), QStringLiteral("0"), tiStart, QStringLiteral("0")};
}

// Adds the sections of client k to the main file. The names built from the server name, such as
// TSFile, TIEvent and MesFile, appear again in serverIniHead and must be spelled the same in both
// places.
void appendMainIniClient(QStringList& main, int k, const Client& c, ServerKind kind, const ServerRange& r)
{
    const QString n = QString::number(k);
    const QString& sn = c.serverName;
    main << QStringLiteral("[DataServ%1]").arg(n) << QStringLiteral("Name=") + c.name
         << QStringLiteral("ServerName=") + sn << QStringLiteral("LoadMode=1") << QStringLiteral("ExitMode=1")
         << QStringLiteral("ExeName=") + c.exeName << QString();
    // A plain client gets no signal sections. An OPC client gets a TIServ section without a start
    // and a count.
    if (kind != ServerKind::Plain) {
        main << QStringLiteral("[TSServ%1]").arg(n) << QStringLiteral("ServerName=") + sn
             << QStringLiteral("FName=TSFile") + sn << QStringLiteral("TimeOut=") + c.timeOut
             << QStringLiteral("BegAddr=") + r.tsStart << QStringLiteral("Count=") + r.tsCount << QString();
        main << QStringLiteral("[TIServ%1]").arg(n) << QStringLiteral("ServerName=") + sn
             << QStringLiteral("FName=TIFile") + sn << QStringLiteral("TimeOut=") + c.timeOut;
        if (kind == ServerKind::Iec104OrCorba)
            main << QStringLiteral("BegAddr=") + r.tiStart << QStringLiteral("Count=") + r.tiCount;
        main << QString();
    }
    main << QStringLiteral("[MesServ%1]").arg(n) << QStringLiteral("ServerName=") + sn
         << QStringLiteral("FName=MesFile") + sn << QStringLiteral("TimeOut=") + c.timeOut
         << QStringLiteral("CheckDuplicate=0") << QString();
    main << QStringLiteral("[Client%1]").arg(n) << QStringLiteral("Name=") + c.name
         << QStringLiteral("TSEventName=TSEvent") + sn << QStringLiteral("TIEventName=TIEvent") + sn
         << QStringLiteral("MesEventName=MesEvent") + sn << QStringLiteral("MinRefreshTime=") + c.minRefreshTime
         << QStringLiteral("MaxRefreshTime=") + c.maxRefreshTime << QStringLiteral("ExeName=") + c.exeName
         << QString();
}

// The first part of a client's own ini file; the client's free text follows it. k is the client's
// position from 1 and must be the one used in the main file. The OSTRELChanel file names repeat
// those under [common] in mainIniHead.
QStringList serverIniHead(int k, const Client& c, const ServerRange& r)
{
    const QString& sn = c.serverName;
    const QString mask = maskText(k);
    return {
        QStringLiteral("[DataServer]"),
        QStringLiteral("ServName=") + sn,
        QStringLiteral("TSFile=TSFile") + sn,
        QStringLiteral("TSCount=") + r.tsCount,
        QStringLiteral("TSBeg=") + r.tsStart,
        QStringLiteral("TIFile=TIFile") + sn,
        QStringLiteral("TICount=") + r.tiCount,
        QStringLiteral("TIBeg=") + r.tiStart,
        QStringLiteral("MesFile=MesFile") + sn,
        QStringLiteral("MesFileSize=256"),
        QStringLiteral("SleepTime=") + c.sleepTime,
        QStringLiteral("MesTask=") + QString::number(k),
        QStringLiteral("LockedTimeOut=") + c.lockedTimeOut,
        QStringLiteral("ReadedTimeOut=") + c.readedTimeOut,
        QStringLiteral("CanUnRealMode=0"),
        QString(),
        QStringLiteral("[Client]"),
        QStringLiteral("TSCount=-1"),
        QStringLiteral("TICount=-1"),
        QStringLiteral("ClientTSFile=OSTRELChanelTSFile"),
        QStringLiteral("TSEventName=TSEvent") + sn,
        QStringLiteral("ClientTIFile=OSTRELChanelTIFile"),
        QStringLiteral("TIEventName=TIEvent") + sn,
        QStringLiteral("ClientMesFile=OSTRELChanelMesFile"),
        QStringLiteral("MesEventName=MesEvent") + sn,
        QStringLiteral("RefreshTime=") + c.refreshTime,
        QStringLiteral("MesClient=") + QString::number(k),
        QStringLiteral("TSMask=") + mask,
        QStringLiteral("TIMask=") + mask,
        QStringLiteral("MesMask=") + mask,
        QStringLiteral("LockedTimeOut=") + c.lockedTimeOut,
        QStringLiteral("MainBlock="),
        QString(),
    };
}

} // namespace

bool staysInFolder(const QString& name)
{
    // ".." is refused anywhere in the name, so "a..b" fails too. An empty name passes.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1String(".."))
        || name.contains(QLatin1Char(':')))
        return false;
    for (const QChar ch : name) {
        if (ch.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString channelServerFolder(const QString& folderText)
{
    // Callers append file names directly, so "D:/scada" becomes "D:/scada/". An empty text becomes
    // "/", which the caller has to rule out.
    return folderText.endsWith(QLatin1Char('/')) ? folderText : folderText + QLatin1Char('/');
}

ChannelServerFiles buildChannelServerFiles(const ChannelServerInput& input)
{
    ChannelServerFiles files;
    const int clientCount = input.clients.size();

    QSet<QString> sectionIds;
    for (const ChannelServerInput::Section& s : input.sections) {
        files.stations += s.id + QLatin1Char('=') + s.title;
        sectionIds.insert(s.id);
    }

    QSet<QString> usedDevices;
    QHash<QString, QString> deviceSections;
    for (const ChannelServerInput::Device& d : input.devices) {
        // A device listed twice is used if either row is, while its section comes from the later
        // row.
        if (d.use)
            usedDevices.insert(d.plcDevice);
        deviceSections.insert(d.plcDevice, d.armSection);
    }

    const OpcLines opc = opcLines(input);
    QStringList addresses;
    const PassInput pass{input, usedDevices, deviceSections, sectionIds, opc};
    // Both passes append to the same address list, so their order decides that [TS] precedes [TI].
    files.ini.insert(QStringLiteral("ts"), buildPass(pass, false, addresses));
    files.ini.insert(QStringLiteral("ti"), buildPass(pass, true, addresses));

    QStringList main = mainIniHead(clientCount);
    QStringList processes{QStringLiteral("[OSTRELChanelServer]"), QStringLiteral("ExeName=.\\OSTRELChanelServer.exe"),
                          QStringLiteral("ProcessPriority=256"), QString()};
    for (int k = 1; k <= clientCount; ++k) {
        const Client& c = input.clients.at(k - 1);
        // A client that is not loaded automatically keeps its section, with "#" in front of the
        // ExeName line.
        processes << QLatin1Char('[') + c.serverName + QLatin1Char(']')
                  << (c.autoLoad ? QString() : QStringLiteral("#")) + QStringLiteral("ExeName=.\\") + c.exeName
                  << QStringLiteral("ProcessPriority=128") << QString();
        const ServerKind kind = serverKind(c.serverName);
        const ServerRange range = serverRange(kind, input);
        appendMainIniClient(main, k, c, kind, range);

        // Checked after the main file and the process list were extended, so a refused client
        // keeps its sections and number there and lacks just its own ini file.
        if (!usableFileName(c.serverName)) {
            files.messages += {tr("Client %1: the server name \"%2\" cannot name a file in the scada folder, "
                                  "its ini file is not written")
                                   .arg(k)
                                   .arg(c.serverName),
                               3};
            continue;
        }
        // Only a warning: the file is still made, with the masks "0" from maskText.
        if (k >= 32) {
            files.messages += {tr("Client %1 (%2): only clients 1 to 31 have a mask bit, its masks are 0")
                                   .arg(k)
                                   .arg(c.serverName),
                               3};
        }
        // The head ends with an empty text, which leaves one empty line before the client's own
        // text. If a server name occurs twice, the later client's text replaces the earlier one.
        files.ini.insert(c.serverName,
                         serverIniHead(k, c, range).join(kCrLf) + kCrLf + collapseLineBreaks(c.iniText));
    }

    // Each section id is written as its own value. migrationAddressByName reads the keys of these
    // two sections as the block names to look up.
    QStringList serverBlocks{QStringLiteral("[ServerBlocksTS]")};
    for (const ChannelServerInput::Section& s : input.sections)
        serverBlocks += s.id + QLatin1Char('=') + s.id;
    serverBlocks << QString() << QStringLiteral("[ServerBlocksTI]");
    for (const ChannelServerInput::Section& s : input.sections)
        serverBlocks += s.id + QLatin1Char('=') + s.id;
    serverBlocks += QString();
    serverBlocks += addresses;
    for (const QString& key : {kIec104, kCorba}) {
        auto it = files.ini.find(key);
        // find() does not create a missing key, so no file appears for a client that is not
        // configured.
        if (it != files.ini.end())
            *it += kCrLf + serverBlocks.join(kCrLf);
    }
    auto opcIni = files.ini.find(kOpc);
    if (opcIni != files.ini.end()) {
        // The leading empty text separates this part from the client's own text. The OPC block
        // name is the one that the ts pass writes.
        QStringList opcText{QString(), QStringLiteral("[ServerBlocksTS]"), QStringLiteral("OPC=OPC"), QString(),
                            QStringLiteral("[LocalTS]")};
        opcText += opc.local;
        opcText << QString() << QStringLiteral("[Equal]");
        opcText += opc.equal;
        *opcIni += kCrLf + opcText.join(kCrLf);
    }

    // usableFileName refuses these names for clients, so neither insert replaces a client's file.
    files.ini.insert(kMainIni, main.join(kCrLf));
    files.ini.insert(QStringLiteral("comserv"), processes.join(kCrLf));
    return files;
}
