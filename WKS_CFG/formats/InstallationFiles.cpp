/*
 * Reduces ini settings and one "id=title" text to plain lists and strings for the caller.
 * iniValueText and windows1251Key undo what QSettings does to values with commas and to key bytes.
 * hasIniGroup answers for one group at a time, and clientIniSections builds on it so that the
 * costly listing of groups happens only when an exact name is missing. Functions that open a group
 * close it again before they return, so the caller's QSettings keeps its position. Names passed to
 * QSettings are relative to whatever group is open on entry.
 */
#include "InstallationFiles.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QSettings>
#include <QTextCodec>
#include <QVariant>

QList<InstallationSection> parseStationsText(const QByteArray& bytes)
{
    QList<InstallationSection> out;
    const QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    for (const QString& line : lines) {
        // Empty parts are kept, so "7=" gives an entry with an empty title, while "7=a=b" splits
        // into three parts and is dropped.
        const QStringList parts = line.trimmed().split(QLatin1Char('='));
        if (parts.size() == 2)
            out.append({parts.at(0), parts.at(1)});
    }
    return out;
}

QStringList dataBlockSections(const QStringList& keys)
{
    QStringList out;
    for (const QString& key : keys) {
        if (!key.endsWith(QLatin1String("_Count")) && key != QLatin1String("Iec104_clnt"))
            out.append(key);
    }
    return out;
}

QString signalAddressOfValue(const QString& value)
{
    // Called once per signal key: no list of parts.
    const int first = value.indexOf(QLatin1Char('.'));
    if (first < 0)
        return QString();
    const int second = value.indexOf(QLatin1Char('.'), first + 1);
    // For "12.345.6" the dots are at 2 and 6, so mid(3, 3) gives "345"; for "12.345" the length -1
    // takes the rest.
    return value.mid(first + 1, second < 0 ? -1 : second - first - 1);
}

QString iniValueText(const QVariant& value)
{
    // QSettings splits an unquoted ini value at its commas, and toString() of a list with several
    // items is empty, so the list has to be joined first.
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

QString windows1251Key(const QString& key)
{
    bool high = false;
    for (const QChar ch : key) {
        // Such a character cannot come from a single Latin-1 byte, so the key is already decoded
        // text and a second pass would spoil it.
        if (ch.unicode() > 0xFF)
            return key;
        high = high || ch.unicode() >= 0x80;
    }
    if (!high)
        return key;
    static QTextCodec* const codec = QTextCodec::codecForName("Windows-1251");
    // toLatin1() gives back the file's bytes: U+00C0 becomes byte 0xC0, which the codec reads as
    // U+0410.
    return codec ? codec->toUnicode(key.toLatin1()) : key;
}

QList<InstallationMessageType> readMessageTypes(QSettings& mes)
{
    // Names and public numbers are gathered first because both are looked up by number while the
    // messages are read. A key that is no number counts as 0.
    QHash<int, QString> names;
    mes.beginGroup(QStringLiteral("Names"));
    for (const QString& key : mes.childKeys())
        names.insert(key.toInt(), iniValueText(mes.value(key)));
    mes.endGroup();

    QSet<int> published;
    mes.beginGroup(QStringLiteral("Public"));
    for (const QString& key : mes.childKeys())
        published.insert(key.toInt());
    mes.endGroup();

    QList<InstallationMessageType> out;
    mes.beginGroup(QStringLiteral("Messages"));
    for (const QString& key : mes.childKeys()) {
        InstallationMessageType type;
        type.armId = windows1251Key(key);
        type.number = iniValueText(mes.value(key)).toInt();
        // A number without a name gets an empty comment.
        type.comment = names.value(type.number);
        type.isPublic = published.contains(type.number);
        out.append(type);
    }
    mes.endGroup();
    return out;
}

namespace {

// The group of the file for a listed name: the exact name first, else one
// differing only in letter case (files edited on Windows); empty when none.
QString groupNamed(const QStringList& groups, const QString& name)
{
    if (groups.contains(name))
        return name;
    for (const QString& group : groups) {
        if (group.compare(name, Qt::CaseInsensitive) == 0)
            return group;
    }
    return QString();
}

} // namespace

bool hasIniGroup(QSettings& settings, const QString& group)
{
    // A name with a separator is a path of groups, never a listed group.
    if (group.isEmpty() || group.contains(QLatin1Char('/')) || group.contains(QLatin1Char('\\')))
        return false;
    settings.beginGroup(group);
    // A group that holds nothing but nested groups counts too.
    const bool found = !settings.childKeys().isEmpty() || !settings.childGroups().isEmpty();
    settings.endGroup();
    return found;
}

QStringList clientIniSections(const QString& serverName, QSettings& clientIni)
{
    const QString name = serverName.toLower();
    QStringList wanted;
    if (name == QLatin1String("iec104_clnt"))
        wanted = QStringList{QStringLiteral("IPList"), QStringLiteral("main")};
    else if (name == QLatin1String("panvis"))
        wanted = QStringList{QStringLiteral("Visual")};
    else if (name == QLatin1String("archiver"))
        wanted = QStringList{QStringLiteral("SETTING"), QStringLiteral("AccuraciesAbs"), QStringLiteral("AccuraciesRel")};
    else if (name != QLatin1String("glimra"))
        return {};

    // Exact names are probed; the file's groups are listed only when one is
    // missing (a client's ini can hold 100k signal keys).
    QStringList groups;
    bool listed = false;
    const auto groupFor = [&](const QString& want) {
        if (hasIniGroup(clientIni, want))
            return want;
        if (!listed) {
            groups = clientIni.childGroups();
            listed = true;
        }
        return groupNamed(groups, want);
    };
    QStringList out;
    for (const QString& want : wanted) {
        const QString group = groupFor(want);
        if (!group.isEmpty())
            out.append(group);
    }
    if (name != QLatin1String("glimra"))
        return out;

    // For this client nothing was wanted above, so out is still empty and this group comes first.
    // Its name as the file spells it is then used to read the count.
    const QString setting = groupFor(QStringLiteral("SETTING"));
    if (setting.isEmpty())
        return out;
    out.append(setting);
    // "param0".."param<k-1>" in number order; only groups the file holds
    // count, so a huge k costs nothing.
    const int count = iniValueText(clientIni.value(setting + QStringLiteral("/INTEGRAL_COUNT"))).toInt();
    QStringList exact;
    while (exact.size() < count && hasIniGroup(clientIni, QStringLiteral("param%1").arg(exact.size())))
        exact.append(QStringLiteral("param%1").arg(exact.size()));
    // A count of 0 or below, or one that is no number, ends here without params. With count 3 and
    // the groups "param0" and "PARAM2", the probing stops at the gap after one name, and the
    // listing below finds both.
    if (exact.size() >= count)
        return out + exact;

    if (!listed)
        groups = clientIni.childGroups();
    QMap<int, QString> params;
    for (const QString& group : groups) {
        if (!group.startsWith(QLatin1String("param"), Qt::CaseInsensitive))
            continue;
        const QString digits = group.mid(5);
        bool ok = false;
        const int k = digits.toInt(&ok);
        // Comparing with the number written back rejects other spellings, such as "param01" or
        // "param+1".
        if (!ok || k < 0 || k >= count || QString::number(k) != digits)
            continue;
        const QString exactName = QStringLiteral("param") + digits;
        // An exact name replaces a variant met earlier; among variants alone the first one stays.
        if (!params.contains(k) || group == exactName)
            params.insert(k, group);
    }
    // QMap yields its values by ascending key, so "param2" comes before "param10", which text
    // order would reverse.
    out.append(params.values());
    return out;
}
