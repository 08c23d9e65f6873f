#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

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

// Chooses the new bytes of one reference for the rewrites below.
class SchemeReferenceRewrite
{
public:
    virtual ~SchemeReferenceRewrite() = default;
    // Appends the new bytes of the reference (Latin-1, size bytes at ref) to
    // out and returns true, or returns false to keep it.
    virtual bool rewrite(const char* ref, int size, QByteArray* out) = 0;
};

// The file's bytes with every reference rewritten, in one pass over the bytes
// without records: the bytes writeSlotFile / writeTcFile give for the records
// read with the references replaced. False, out emptied, where readSlotFile /
// readTcFile fails (the references seen until then were still handed over).
bool rewriteSlotReferences(const QByteArray& bytes, SchemeReferenceRewrite& rewrite, QByteArray* out);
bool rewriteTcReferences(const QByteArray& bytes, SchemeReferenceRewrite& rewrite, QByteArray* out);
