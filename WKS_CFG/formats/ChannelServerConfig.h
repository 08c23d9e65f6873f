#pragma once

#include "WksLogLine.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// The ini set of the workstation's channel server (OSTRELChanelServer.exe),
// its data servers and stations.txt, built from plain texts: the window
// gathers the cells of its tables and the clients' parameters, this code
// knows nothing of widgets.

// Every cell as the table gives it as text (an empty cell is an empty text,
// an integer its decimal text).
struct ChannelServerInput
{
    struct Section
    {
        QString id;
        QString title;
    };
    struct Device
    {
        bool use = true;
        QString plcDevice;
        QString armSection;
    };
    // A ts or ti row.
    struct Signal
    {
        bool use = true;
        QString address104;
        QString plcDevice;
        QString station104;
        QString armId;
        QString armComment;
    };
    struct OpcSignal
    {
        QString opcAddress;
        QString scadaId;
        QString type;
        QString comment;
    };
    struct Client
    {
        QString serverName;
        QString name;
        QString exeName;
        bool autoLoad = true;
        QString timeOut;
        QString sleepTime;
        QString lockedTimeOut;
        QString readedTimeOut;
        QString minRefreshTime;
        QString maxRefreshTime;
        QString refreshTime;
        QString iniText;
    };

    QList<Section> sections;
    QList<Device> devices;
    QList<Signal> ts;
    QList<Signal> ti;
    QList<OpcSignal> opcTs;
    // In list order: the position numbers the client 1..N.
    QList<Client> clients;
    QString scadaFolder;
};

struct ChannelServerFiles
{
    // stations.txt, one "<id>=<title>" per section.
    QStringList stations;
    // File key -> text of "<key>.ini", CR LF line ends; written in key order.
    QMap<QString, QString> ini;
    // Clients without a mask bit, server names that cannot be a file name.
    QList<WksLogLine> messages;
};

enum class ChannelServerExportStatus {
    Saved,
    FolderMissing, // nothing written
    NoSections,    // nothing written; the caller shows the "sections is empty." box
    WriteFailed,   // a file could not be written; see the messages
};

struct ChannelServerExportResult
{
    ChannelServerExportStatus status = ChannelServerExportStatus::Saved;
    // In order, for the log; texts through the "MainWindowARM" translation.
    QList<WksLogLine> messages;
};

// False for a file name that could leave its folder: one holding "/", "\\",
// "..", ":" or a control character.
bool staysInFolder(const QString& name);

// The folder text with a trailing "/".
QString channelServerFolder(const QString& folderText);

// The whole set in memory; input.scadaFolder is not read.
ChannelServerFiles buildChannelServerFiles(const ChannelServerInput& input);

// Writes stations.txt (UTF-8, no byte-order mark) and then every ini file in
// key order (Windows-1251, "?" for what it cannot hold) into the folder,
// each opened for writing and truncated. An ini file that cannot be written
// stops there; stations.txt failing does not. "ChannelServer cfg saved to:"
// only when every file was written.
ChannelServerExportResult writeChannelServerFiles(const ChannelServerFiles& files, const QString& folder);

// The command "Export ChannelServer config": folder and sections checks,
// build, write. The builder's messages come first.
ChannelServerExportResult exportChannelServerConfig(const ChannelServerInput& input);
