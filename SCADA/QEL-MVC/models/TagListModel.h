#pragma once

#include "models/DeviceListModel.h"

#include <PushedRecords.h>

#include <QMultiHash>
#include <QPointer>

#include <map>
#include <vector>

class TagProtocolBase;

// The tag list of one controller: one row per tag of its devices, keyed by
// the source table's path (id_device) and the signal name (id_signal).
class TagListModel : public DeviceListModel
{
    Q_OBJECT

public:
    // setData() roles of the live table's actions besides the edit role and
    // the paste (PlainValueRole). They answer false.
    enum MarkRole : int {
        TogglePersistentRole = Qt::UserRole + 1, // 257
        MarkRandomRole,                          // 258: this row only
        RandomAllRole,                           // 259
        StopRandomRole,                          // 260
        ToggleImpulseRole,                       // 261
    };
    // Manual input modes; a row without one is plain.
    enum ManualMode : int { PlainMode = 0, PersistentMode = 1, ImpulseMode = 2 };

    TagListModel(bool computedColumns, UniqueIdPool* pool, QObject* parent = nullptr);
    ~TagListModel() override;

    // "id_device#id_signal"; empty when either is empty.
    static QString tagKey(const DeviceTableRow* row);

    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // The IEC 104 slave whose information object addresses addr_slave shows;
    // empty and 0 match any.
    void setIec104Address(const QString& address);
    void setIec104Port(int port);
    // Columns whose display follows the integer view type.
    void setColumns(const QStringList& ids) { setIntViewColumns(ids); }

    // Change log: a copy of the stored cells of `source` as a new last row.
    void appendLogRow(const DeviceTableRow* source);
    void clearLog();

    // Once a second from the live panel: typed values and releases in one
    // setTags call, then random-value requests. Both bind `source` for
    // releaseForcedValues and send nothing when it is not connected.
    void sendForcedValues(TagProtocolBase* source);
    void sendRandomTags(TagProtocolBase* source);
    // Releases plain forces (persistent ones stay on the controller), drops
    // the random marks, the manual values and the sent records.
    void releaseForcedValues();

    // True when column of this list is its "unique" column, its key made of
    // deviceColumn and the signal name: uniqueValue() then gives its cells.
    bool computesUnique(int column, int deviceColumn) const;
    // The "unique" cell of a row of this list whose device text is known,
    // the key composed in key, a buffer the caller keeps between rows.
    ExtQVariant uniqueValue(const DeviceTableRow* row, const QString& deviceText, QString& key) const;

protected:
    QVariant cellValue(int row, int column, int role) const override;
    QVariant styleValue(int row, int column, int role) const override;

private:
    void installComputedColumns();
    // The pool's number for the row, 0 without a pool, -1 for an empty key.
    int uniqueOf(const DeviceTableRow* row) const;
    // Roles 257 to 261; a row without a key takes no mark.
    void setMark(int row, int role);
    void setManualValue(const QString& key, const QVariant& value);

    // Marks follow the tag, not the position: a device-list refresh may put
    // another tag at a position, and the cycle writes to a live controller.
    QMap<QString, QVariant> m_manualValues;
    QSet<QString> m_randomRows;
    QMap<QString, int> m_modes;
    bool m_randomAll = false;
    // The last record sent per unique number, with the tag's key.
    struct SentRecord
    {
        Velmar::TTag record;
        QString key;
    };
    std::map<int, SentRecord> m_sentRecords;
    // Positions of the rows whose key has a manual value or a sent record,
    // ascending: the only rows the once-a-second send acts on.
    std::vector<int> rowsToSend();
    // Positions of the rows whose tag key is one of `keys`, ascending.
    std::vector<int> rowsWithKeys(QSet<QString> keys);
    // Every row's key to its positions, built by one pass while anything is
    // typed, sent or marked for random values; a change of the rows drops it.
    QMultiHash<QString, int> m_keyRows;
    bool m_keyRowsValid = false;
    void dropKeyRows();
    // Not owned; a destroyed source counts as none.
    QPointer<TagProtocolBase> m_source;

    // IEC 104 slave whose addresses addr_slave shows; empty and 0 match any.
    QString m_iec104Address;
    int m_iec104Port = 0;
    int m_addrSlaveColumn = -1;
    int m_idSignalColumn = -1;
    int m_idDeviceColumn = -1;
    int m_numberColumn = -1;
    int m_uniqueColumn = -1;
};
