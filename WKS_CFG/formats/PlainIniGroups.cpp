/*
 * Extracts the entries of ini groups, either through QSettings or by a single pass over the file's
 * bytes. The byte pass checks lines against a table of allowed byte classes and gives up at the
 * first one it does not accept, so its caller needs the settings to fall back on. Accepted lines
 * of the wanted groups are kept as offsets; sorting, dropping repeats and decoding come after the
 * whole file has passed. The class table and the decoded texts of single bytes are built once and
 * shared by later calls.
 */
#include "PlainIniGroups.h"

#include "InstallationFiles.h"
#include "Windows1251.h"

#include <QByteArray>
#include <QSettings>
#include <QTextCodec>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cstring>

QVector<IniEntry> settingsGroupEntries(QSettings& settings, const QString& group)
{
    settings.beginGroup(group);
    const QStringList keys = settings.childKeys();
    QVector<IniEntry> out;
    out.reserve(keys.size());
    for (const QString& key : keys)
        out.append({key, iniValueText(settings.value(key))});
    settings.endGroup();
    return out;
}

namespace {

enum : unsigned char {
    kNameByte = 1,  // group names
    kKeyByte = 2,   // keys
    kValueByte = 4, // values
};

std::array<unsigned char, 256> makeByteClasses()
{
    // Bytes not set below stay 0 and fit nowhere: control characters, the space and 0x7F. A single
    // space in a line is thus enough to refuse the file.
    std::array<unsigned char, 256> classes{};
    for (int b = 0x21; b < 0x7F; ++b)
        classes[b] = kValueByte;
    // Must come after the loop above, which would switch these signs on again.
    for (const char b : {'"', '\'', '\\', ',', ';', '#', '%', '@', '=', '[', ']'})
        classes[uchar(b)] = 0;
    for (int b = 0x80; b < 0x100; ++b)
        classes[b] = kKeyByte | kValueByte;
    const auto name = [&](int b) { classes[b] = kNameByte | kKeyByte | kValueByte; };
    for (int b = '0'; b <= '9'; ++b)
        name(b);
    for (int b = 'A'; b <= 'Z'; ++b) {
        name(b);
        name(b - 'A' + 'a');
    }
    for (const char b : {'_', '.', '-'})
        name(uchar(b));
    return classes;
}

const std::array<unsigned char, 256>& byteClasses()
{
    static const std::array<unsigned char, 256> classes = makeByteClasses();
    return classes;
}

bool allOfClass(const char* from, const char* to, unsigned char wanted)
{
    // An empty range passes, so "key=" is accepted with an empty value. Empty names and keys are
    // refused by the caller's own tests.
    const std::array<unsigned char, 256>& classes = byteClasses();
    for (const char* p = from; p < to; ++p) {
        if (!(classes[uchar(*p)] & wanted))
            return false;
    }
    return true;
}

// A key line of a wanted group: offsets into the file.
struct RawEntry
{
    int key;
    int keySize;
    int value;
    int valueSize;
};

// What the codec makes of each byte alone: a one-byte code page decodes a
// text byte by byte the same as whole, without a converter per value.
struct ByteTexts
{
    // A null codec leaves the texts empty and complete false, which makes readPlainIniGroups
    // refuse every file.
    explicit ByteTexts(QTextCodec* codec) : complete(codec != nullptr)
    {
        for (int b = 0; complete && b < 256; ++b) {
            const char c = char(b);
            texts[b] = codec->toUnicode(&c, 1);
        }
    }
    bool complete;
    std::array<QString, 256> texts;
};

QString decodedValue(const char* from, int size, const ByteTexts& texts)
{
    // Windows-1251 is ASCII below 0x80.
    if (std::all_of(from, from + size, [](char c) { return uchar(c) < 0x80; }))
        return QString::fromLatin1(from, size);
    QString out;
    out.reserve(size);
    for (int i = 0; i < size; ++i) {
        const uchar b = uchar(from[i]);
        if (b < 0x80)
            out.append(QLatin1Char(char(b)));
        else
            out.append(texts.texts[b]);
    }
    return out;
}

} // namespace

bool readPlainIniGroups(const QByteArray& bytes, const QStringList& groups, QVector<QVector<IniEntry>>* out)
{
    static const ByteTexts texts(windows1251());
    if (!texts.complete)
        return false;
    QVector<QByteArray> names;
    for (const QString& group : groups) {
        const QByteArray name = group.toLatin1();
        // toLatin1() replaces characters it cannot hold, so the name is converted back and
        // compared.
        if (name.isEmpty() || QString::fromLatin1(name) != group || !allOfClass(name.cbegin(), name.cend(), kNameByte))
            return false;
        names.append(name);
    }

    const char* const data = bytes.constData();
    const char* const end = data + bytes.size();
    QVector<QVector<RawEntry>> raw(groups.size());
    // While this is -1 no wanted group is open: key lines are still checked for their form but not
    // stored.
    int current = -1;
    for (const char* line = data; line < end;) {
        const char* const lf = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
        const char* const next = lf ? lf + 1 : end;
        const char* stop = lf ? lf : end;
        // CR is dropped only before an LF. A last line ending in a bare CR keeps it, and since CR
        // belongs to no class the file is refused.
        if (lf && stop > line && stop[-1] == '\r')
            --stop;
        if (stop == line) {
            line = next;
            continue;
        }
        if (*line == '[') {
            if (stop - line < 3 || stop[-1] != ']' || !allOfClass(line + 1, stop - 1, kNameByte))
                return false;
            // A view of the file's bytes without a copy, used only for the comparison and the
            // search below.
            const QByteArray name = QByteArray::fromRawData(line + 1, int(stop - line - 2));
            // "[General]" holds the keys outside any group.
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                return false;
            // A group not asked for gives -1. A wanted group that occurs again goes on adding to
            // the same list.
            current = names.indexOf(name);
            line = next;
            continue;
        }
        // Splits at the first "="; a second one falls into the value, where the class table
        // refuses it.
        const char* const equals = static_cast<const char*>(std::memchr(line, '=', size_t(stop - line)));
        if (!equals || equals == line || !allOfClass(line, equals, kKeyByte)
            || !allOfClass(equals + 1, stop, kValueByte))
            return false;
        // For "ab=12" at offset 10 this stores key 10 with size 2 and value 13 with size 2.
        if (current >= 0)
            raw[current].append({int(line - data), int(equals - line), int(equals + 1 - data),
                                 int(stop - equals - 1)});
        line = next;
    }

    // The result is touched only from here on, so a refused file leaves the caller's vector as it
    // was.
    out->clear();
    out->reserve(groups.size());
    for (QVector<RawEntry>& entries : raw) {
        // Keys in byte order, which is the order of their Latin-1 texts; of
        // a repeated key the last line counts.
        const auto keyBefore = [data](const RawEntry& a, const RawEntry& b) {
            const int common = std::min(a.keySize, b.keySize);
            const int c = std::memcmp(data + a.key, data + b.key, size_t(common));
            return c != 0 ? c < 0 : a.keySize < b.keySize;
        };
        // The sort has to be stable: equal keys must keep their file order for the loop below to
        // pick the last one.
        std::stable_sort(entries.begin(), entries.end(), keyBefore);
        QVector<IniEntry> group;
        group.reserve(entries.size());
        for (int i = 0; i < entries.size(); ++i) {
            // In sorted order, an entry that is not before its successor has the same key. The
            // lines a=1, b=2, a=3 sort to a=1, a=3, b=2; the first is skipped, leaving a=3 and
            // b=2.
            if (i + 1 < entries.size() && !keyBefore(entries.at(i), entries.at(i + 1)))
                continue;
            const RawEntry& e = entries.at(i);
            // Only the value goes through Windows-1251; the key stays Latin-1 text, as QSettings
            // gives it.
            group.append({QString::fromLatin1(data + e.key, e.keySize), decodedValue(data + e.value, e.valueSize, texts)});
        }
        out->append(group);
    }
    return true;
}
