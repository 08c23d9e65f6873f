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
    // Entries in key order from the last retain; taken while the numbers
    // hold exactly these.
    std::vector<std::pair<QString, int>> m_sortedTags;
    std::vector<std::pair<QString, int>> m_sortedMessages;
};
