#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <utility>
#include <vector>

class ExtQVariant;
class QIODevice;

// The unique numbers of a project's tags and messages. Numbers come only
// from the counters, so a dropped key never gives its number back. The
// saved form goes into the configuration checksum: it is written in key
// order and new numbers are handed out in key order, never in hash order.
class UniqueIdPool
{
public:
    // The key's number, a fresh one from the counter when it has none; -1,
    // storing nothing, for an empty key without a number or when the
    // counter is used up (at INT_MAX).
    int uniqueForTag(QString key);
    int uniqueForMessage(QString key);
    // Drops the entries whose key is not in use, then numbers every key in
    // use that has no number yet.
    void retainTags(const QSet<QString>& keysInUse);
    void retainMessages(const QSet<QString>& keysInUse);
    // retainTags and retainMessages for keys in use in any order, repeated or empty ones among
    // them. The entries' key order is kept for the writers until the
    // numbers change.
    void retainTagKeys(const std::vector<QString>& keysInUse);
    void retainMessageKeys(const std::vector<QString>& keysInUse);
    // The same, keeping the keys themselves rather than a copy.
    void retainTagKeys(std::vector<QString>&& keysInUse);
    void retainMessageKeys(std::vector<QString>&& keysInUse);

    // Replaces the pool's content by the document's four pool keys. An
    // entry without a valid number, or repeating a number already held,
    // is left without one; a missing or low counter is raised past the
    // highest number the document shows. Always true.
    bool merge(const ExtQVariant& document);
    // Writes the four pool keys into the node (made a map). Always true.
    bool save(ExtQVariant& document) const;
    // The four pool keys as save() puts them into a map that has none yet,
    // written as top-level YAML members one entry at a time. False when a
    // write failed.
    bool writeYaml(QIODevice* device) const;

    QString lastPoolPath;
    int uniqueAutoIncrementMessage = 0;
    QHash<QString, int> messages;
    int uniqueAutoIncrementTag = 0;
    QHash<QString, int> tags;

private:
    // What the last retain of one kind left: its entries in key order, the
    // keys it was given, a copy of the numbers and the counter. The copy
    // shares the hash, so any write to the numbers since detaches them from
    // it: while they share it, nothing changed and the entries, the retain's
    // result and the written list hold as they are.
    struct Retained
    {
        std::vector<std::pair<QString, int>> sorted;
        std::vector<QString> keysInUse;
        QHash<QString, int> numbers;
        int counter = 0;
        bool valid = false;
        // The list's YAML as writeYaml writes it, empty until written.
        mutable QByteArray yaml;

        bool holds(const QHash<QString, int>& current, int currentCounter) const
        {
            return valid && current.isSharedWith(numbers) && currentCounter == counter;
        }
    };
    // Keeps the keys from taken when given, else a copy of keysInUse.
    static void retainKeys(QHash<QString, int>& numbers, int& counter, const std::vector<QString>& keysInUse,
                           std::vector<QString>* taken, Retained& retained);

    Retained m_tags;
    Retained m_messages;
};
