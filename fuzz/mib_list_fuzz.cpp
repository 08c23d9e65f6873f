// Reads arbitrary bytes as "miblist.txt". Every entry must come, in order,
// from a line of exactly five space-separated parts (lines end at LF, a CR
// before it is dropped), and reading the file again must give the same list.
#include <definitions/MibList.h>
#include <manager/ConfigurationManager.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// One list entry as the hand-written splitter below sees it, kept apart from MibEntry so the two
// sides share no code.
struct Expected
{
    QString name;
    QString identifier;
    QString type;
    bool flag;
};

// Cuts the text into lines by hand, independent of the reader's splitting.
QList<Expected> expectedEntries(const QString& text)
{
    QList<Expected> out;
    int start = 0;
    // The comparison includes the end of the text, so a last line without LF is still read. After
    // a final LF this gives one empty line, which has one part and is dropped.
    while (start <= text.size()) {
        int end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        QString line = text.mid(start, end - start);
        // Only one CR goes: a line ending in two keeps the first as part of its text.
        if (!line.isEmpty() && line.at(line.size() - 1) == QLatin1Char('\r'))
            line.truncate(line.size() - 1);
        QStringList parts;
        QString part;
        for (const QChar c : qAsConst(line)) {
            // Every space cuts, so neighbouring spaces make an empty part: "a b  c d" has five
            // parts, the third empty, and counts as an entry.
            if (c == QLatin1Char(' ')) {
                parts << part;
                part.clear();
            } else {
                part += c;
            }
        }
        parts << part;
        // The fifth part is needed for the count but is not stored. The flag is true for any
        // fourth part other than exactly "-1", even an empty one.
        if (parts.size() == 5)
            out.append({parts[0], parts[1], parts[2], parts[3] != QLatin1String("-1")});
        start = end + 1;
    }
    return out;
}

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "mib_list_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    if (!folder.isValid())
        return 0;
    const QString path = folder.filePath(QStringLiteral("miblist.txt"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    {
        // The inner block closes the file, which flushes its buffer, before loadMibList opens it
        // by path.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return 0;
    }

    // The list outlives a single run, so a known leftover is planted first. If loading added to
    // the list instead of replacing it, the count check would fail, even for an empty file.
    replaceMibList({{QStringLiteral("stale"), QStringLiteral("0"), QStringLiteral("0"), true}});
    loadMibList(path);
    const QList<MibEntry> first = mibList();
    const QList<Expected> expected = expectedEntries(QString::fromUtf8(bytes));
    check(first.size() == expected.size(), "entry count differs from the five-part lines");
    for (int i = 0; i < first.size(); ++i) {
        const MibEntry& entry = first.at(i);
        const Expected& want = expected.at(i);
        check(entry.name == want.name && entry.identifier == want.identifier && entry.type == want.type
                  && entry.flag == want.flag,
              "entry differs from its line");
        check(!entry.name.contains(QLatin1Char(' ')) && !entry.name.contains(QLatin1Char('\n')),
              "name holds a separator");
    }

    loadMibList(path);
    // Catches a reload that appends: 3 entries would become 6.
    check(mibList().size() == first.size(), "a second load changed the list size");
    return 0;
}
