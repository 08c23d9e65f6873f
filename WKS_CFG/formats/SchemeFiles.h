#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The two record files of a mimic scheme, "cxema.slt" and "cxema.tc"
// (little-endian, 32-bit integers, texts as a signed byte count and Latin-1
// bytes). Only the signal references are meant to change; every other field
// is kept bit for bit.

struct SlotRecord
{
    int32_t headA = 0;
    int32_t headB = 0;
    int32_t headC = 0;
    int32_t headD = 0;
    QList<QPair<int32_t, int32_t>> pairs;
    int32_t kind = 0;
    int32_t kindArg = 0;
    // In the file only when kind is kKindWithExtras.
    int32_t extraA = 0;
    int32_t extraB = 0;
    QStringList refs;

    static constexpr int32_t kKindWithExtras = -3;
};

struct TcItem
{
    QStringList refs;
    int32_t tailA = 0;
    int32_t tailB = 0;
};

struct TcRecord
{
    int32_t headA = 0;
    int32_t headB = 0;
    QString text;
    QList<TcItem> items;
};

struct SlotFile
{
    // Up to and including the first LF.
    QByteArray header;
    QList<SlotRecord> records;
    // Whatever follows the last record; written back unchanged.
    QByteArray trailer;
};

struct TcFile
{
    QByteArray header;
    int32_t leading = 0;
    QList<TcRecord> records;
    QByteArray trailer;
};

// False when the bytes end inside the count or a record, or a count or byte
// count cannot fit in what is left; the file is then left empty.
bool readSlotFile(const QByteArray& bytes, SlotFile* file);
bool readTcFile(const QByteArray& bytes, TcFile* file);

QByteArray writeSlotFile(const SlotFile& file);
QByteArray writeTcFile(const TcFile& file);

// Latin-1 bytes of a text, "?" for each character it cannot hold.
QByteArray schemeTextBytes(const QString& text);
void appendSchemeText(const QString& text, QByteArray* out);

// The references of a read record file, found without reading its records,
// and the file's bytes with those replaced: the bytes writeSlotFile /
// writeTcFile give for the records read with the same references replaced.
class SchemeReferences
{
public:
    int size() const { return int(refs_.size()); }
    // The Latin-1 bytes of reference i, inside the file's bytes.
    QLatin1String reference(int i) const
    {
        return QLatin1String(bytes_.constData() + refs_[size_t(i)].from, refs_[size_t(i)].size);
    }
    // Reference i becomes these bytes.
    void replace(int i, QLatin1String bytes);

    QByteArray rewritten() const;

private:
    friend class SchemeReferenceScan;

    struct Ref
    {
        // The text's bytes; its count is the 4 bytes before them.
        int from = 0;
        int size = 0;
        // Into replacements_, count included; -1 while kept.
        int newFrom = -1;
        int newSize = 0;
    };

    QByteArray bytes_;
    std::vector<Ref> refs_;
    // Negative counts, which the records write back as 0.
    std::vector<int> negativeCounts_;
    QByteArray replacements_;
};

// False, refs emptied, where readSlotFile / readTcFile fails.
bool findSlotReferences(const QByteArray& bytes, SchemeReferences* refs);
bool findTcReferences(const QByteArray& bytes, SchemeReferences* refs);
