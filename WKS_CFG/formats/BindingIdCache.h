#pragma once

#include "WksLogLine.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

class QSettings;

// The binding-id table (IEC 104 address -> binding id of the signal in the
// main configuration), its cache file beside the main configuration and the
// migration table "migrate.bin" written from it. Both files are big-endian,
// texts as an unsigned byte count and UTF-16 code units, 0xFFFFFFFF for a
// null text.

using BindingIdTable = QMap<int, QString>;

// The main configuration path followed by ".cache".
QString bindingIdCachePath(const QString& mainConfigPath);

// False, with an empty table, when the bytes end inside an entry or a count
// cannot fit in what is left. An address given twice keeps the later entry.
bool readBindingIdCache(const QByteArray& bytes, BindingIdTable* table);
QByteArray writeBindingIdCache(const BindingIdTable& table);

enum class BindingIdSync {
    ReadCache,  // the table now holds the cache's entries
    WroteCache, // the cache now holds the table
};

// Synchronises the table with the cache: a cache newer than the main
// configuration is read; so is any existing cache while the table is empty,
// since writing an empty table over it would lose it; otherwise the table is
// written (atomically, so a failed write keeps the old cache). An empty table
// afterwards logs "no binding ids for %1".
BindingIdSync syncIdCache(const QString& cachePath, const QString& mainConfigPath, BindingIdTable* table,
                          QList<WksLogLine>* log);

// Signal name "<S>.<block>.<key>" -> IEC 104 address, for S "TS" then "TI":
// keys and addresses from the client ini (Iec104_clnt.ini), blocks from the
// sections of <S>.ini that the client ini's "ServerBlocks<S>" names. Blocks
// are found whatever the letter case of the key; the name keeps the client
// ini's spelling, with an empty block when none holds the key.
QMap<QString, int> migrationAddressByName(QSettings& clientIni, QSettings& tsBlocks, QSettings& tiBlocks);

// The pairs (signal name, binding id) of the names whose address has one.
QList<QPair<QString, QString>> migrationPairs(const QMap<QString, int>& addressByName,
                                              const BindingIdTable& table);

QByteArray writeMigrateBin(const QList<QPair<QString, QString>>& pairs);
