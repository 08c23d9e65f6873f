#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QByteArray;
class QSettings;
class QVariant;

// What the import takes from the files of an existing workstation
// installation, without widgets: the window opens the files and writes the
// results into its tables and clients.

struct InstallationSection
{
    QString id;
    QString title;

    bool operator==(const InstallationSection& o) const { return id == o.id && title == o.title; }
};

struct InstallationMessageType
{
    QString armId;
    int number = 0;
    QString comment;
    bool isPublic = false;

    bool operator==(const InstallationMessageType& o) const
    {
        return armId == o.armId && number == o.number && comment == o.comment && isPublic == o.isPublic;
    }
};

// stations.txt: UTF-8 lines split at CR LF, each trimmed "<id>=<title>";
// lines without exactly one "=" are skipped.
QList<InstallationSection> parseStationsText(const QByteArray& bytes);

// The section ids among the keys of ts.ini's "DataBlock": without the
// "_Count" keys and "Iec104_clnt".
QStringList dataBlockSections(const QStringList& keys);

// The address part of an Iec104_clnt.ini signal value "<station>.<address>";
// empty without ".".
QString signalAddressOfValue(const QString& value);

// The message types of Mes.ini, in the order its "Messages" keys are listed.
QList<InstallationMessageType> readMessageTypes(QSettings& mes);

// The groups of a client's ini file that make up its ini text, by the
// client's server name ("param0".."param<k-1>" for Glimra), as the file names
// them: an exact name first, else one differing only in letter case. Groups
// the file lacks are left out.
QStringList clientIniSections(const QString& serverName, QSettings& clientIni);

// Whether the settings hold a top-level group of exactly that name, as
// childGroups() would list it, without listing every group: the listing
// walks every key of the file.
bool hasIniGroup(QSettings& settings, const QString& group);

// A settings value as one text: a list (a value with commas) joined with ",".
QString iniValueText(const QVariant& value);

// Keys and group names as the settings list them: Qt reads their bytes as
// Latin-1 whatever the codec, so the Windows-1251 ones are decoded again.
QString windows1251Key(const QString& key);
