#include "ClientTemplates.h"
#include "InstallationFiles.h"

#include "WksResources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

namespace ClientTemplates {

namespace {

const char kFolder[] = ":/WKS_CFG/settings/";

// The templates ship with the login keys empty: the keys the user and the
// password go to, by template.
struct LoginKeys
{
    const char* id;
    const char* user;
    const char* password;
};

const LoginKeys kLoginKeys[] = {
    {"Archiver", "USER1", "PASSWORD1"},
    {"Glimra", "USER", "PASSWORD"},
};

// Gives the line "<key>=" (nothing after it) the value; other lines stay.
void fillKey(QStringList& lines, const QString& key, const QString& value)
{
    const QString empty = key + QLatin1Char('=');
    for (QString& line : lines) {
        if (line == empty)
            line = empty + value;
    }
}

} // namespace

QStringList names()
{
    initWksResources();
    const QFileInfoList entries = QDir(QLatin1String(kFolder))
                                      .entryInfoList({QStringLiteral("*.ini")}, QDir::Files,
                                                     QDir::Name | QDir::IgnoreCase);
    QStringList result;
    for (const QFileInfo& entry : entries)
        result.append(entry.completeBaseName());
    return result;
}

QString text(const QString& id, const QSettings* settings)
{
    // Only a listed id becomes a path: a name from a project file must not
    // reach other files of the bundle.
    if (!names().contains(id))
        return QString();
    QFile file(QLatin1String(kFolder) + id + QStringLiteral(".ini"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString content = QString::fromUtf8(file.readAll());
    for (const LoginKeys& keys : kLoginKeys) {
        if (id != QLatin1String(keys.id))
            continue;
        const QString user = settings ? settingText(settings->value(QStringLiteral("Templates/dbUser"),
                                                                    QStringLiteral("root")))
                                      : QStringLiteral("root");
        const QString password =
            settings ? settingText(settings->value(QStringLiteral("Templates/dbPassword"))) : QString();
        QStringList lines = content.split(QStringLiteral("\r\n"));
        fillKey(lines, QLatin1String(keys.user), user);
        fillKey(lines, QLatin1String(keys.password), password);
        return lines.join(QStringLiteral("\r\n"));
    }
    return content;
}

QString settingText(const QVariant& value)
{
    return iniValueText(value);
}

} // namespace ClientTemplates
