#pragma once

#include "WksLogLine.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

// Rewrites the signal references of the mimic schemes (one folder per scheme
// below the scada folder's "DATA", each with "cxema.slt" and "cxema.tc") to
// the binding ids of the main configuration. A folder is rewritten once: its
// two ".bkp" files keep the former contents and make later runs skip it.

class SchemeKeyIndex;

struct SchemeRemapTables
{
    // Key of the sections "TS"/"TI" of Iec104_clnt.ini -> IEC 104 address.
    QHash<QString, int> addressByKey;
    // IEC 104 address -> binding id.
    QHash<int, QString> bindingIdByAddress;

    // Builds the look-up the file rewrite uses (keys and binding ids as
    // Latin-1 bytes) from the two tables; call it once they are filled. A
    // remap on tables never prepared, or changed since, builds its own.
    void prepare();
    bool isPrepared() const;

    std::shared_ptr<const SchemeKeyIndex> index;
};

// The address in an Iec104_clnt.ini value "<station>.<address>": 0 when the
// second part is absent or not a decimal number.
int clientIniAddress(const QString& value);

// addressByKey from the opened Iec104_clnt.ini: "TS" then "TI", so a key in
// both takes the address of "TI".
QHash<QString, int> schemeAddressByKey(QSettings& clientIni);

// The reference rule for one reference; its log line, if any, goes to log.
QString remapReference(const QString& ref, const SchemeRemapTables& tables, QList<WksLogLine>* log);

// One scheme folder: the missing-file and backup checks, the backups, both
// files rewritten. When either file cannot be read whole (short or corrupt)
// nothing is moved or written; when one cannot be written the backups are
// moved back.
QList<WksLogLine> remapSchemeFolder(const QString& folder, const SchemeRemapTables& tables);

// Every folder of dataFolder sorted by name, except those whose name up to
// its first "." is exactly "RESTORE", each after its "Performing: %1" line.
QList<WksLogLine> remapSchemeFolders(const QString& dataFolder, const SchemeRemapTables& tables);
