/*
 * Registers a file type by writing a MIME package, an optional icon and a desktop entry below one
 * data folder, then refreshing the desktop's caches. Text builders turn the association into file
 * contents, and one writer puts each file in place. The first failed write ends the registration
 * with false; files written before it stay. The cache tools run last because they read the folders
 * just filled, and their outcome does not change the result.
 */
#include "FileAssociation.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtDebug>

namespace {

QString dataHome()
{
    // A relative value is invalid and ignored.
    const QString value = qEnvironmentVariable("XDG_DATA_HOME");
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + QStringLiteral("/.local/share");
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and commit() renames it over the target, so a failed or
    // short write leaves an earlier file at this path untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qWarning() << "registerAssoc: cannot write" << path;
        return false;
    }
    return true;
}

// One argument of an Exec line: in double quotes, with the characters the
// desktop entry format reserves inside quotes escaped.
QString execArgument(const QString& argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        // A percent sign starts a field code such as %f in an Exec line, so a literal one is
        // doubled.
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A value of the desktop entry file: backslashes and control characters escaped.
QString desktopValue(const QString& text)
{
    QString value;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            value += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            value += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            value += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            value += QStringLiteral("\\r");
        else
            value += c;
    }
    return value;
}

QByteArray mimePackage(const FileAssociation& a)
{
    // The three values go into one arg() call, which replaces the markers in a single pass: a "%2"
    // inside a value stays text. Each value is escaped first, since "&" or "<" would break the
    // XML.
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                                        "  <mime-type type=\"%1\">\n"
                                        "    <comment>%2</comment>\n"
                                        "    <glob pattern=\"*.%3\"/>\n"
                                        "  </mime-type>\n"
                                        "</mime-info>\n")
                             .arg(a.mimeType.toHtmlEscaped(), a.typeComment.toHtmlEscaped(),
                                  a.suffix.toHtmlEscaped());
    return text.toUtf8();
}

QByteArray desktopEntry(const FileAssociation& a, const QString& program, const QString& icon)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n");
    text += QStringLiteral("Name=") + desktopValue(a.name) + QLatin1Char('\n');
    text += QStringLiteral("Comment=") + desktopValue(a.comment) + QLatin1Char('\n');
    // Two layers of escaping, in this order: quoting for the Exec line, then the escapes of a
    // desktop entry value. The path /opt/a$b becomes "/opt/a\$b" and then "/opt/a\\$b"; a reader
    // undoes them in reverse. The %f stays outside both, so that the launcher replaces it with the
    // opened file.
    text += QStringLiteral("Exec=") + desktopValue(execArgument(program)) + QStringLiteral(" -open %f\n");
    text += QStringLiteral("MimeType=") + a.mimeType + QStringLiteral(";\n");
    if (!icon.isEmpty())
        text += QStringLiteral("Icon=") + desktopValue(icon) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n"
                           "Categories=Development;\n");
    return text.toUtf8();
}

// Runs a cache tool of the desktop when it is installed; a failure is only
// logged, the files stay written.
void runTool(const QString& name, const QString& folder)
{
    const QString tool = QStandardPaths::findExecutable(name);
    if (tool.isEmpty())
        return;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, {folder});
    // waitForFinished() also returns false when the tool did not start or ran past 60 seconds. The
    // merged channels put the tool's error output into this warning.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qWarning() << "registerAssoc:" << name << "failed:" << process.readAll();
}

} // namespace

bool registerFileAssociation(const FileAssociation& association, const QString& programPath)
{
    const QString data = dataHome();

    if (!writeFile(data + QStringLiteral("/mime/packages/") + association.packageName + QStringLiteral(".xml"),
                   mimePackage(association)))
        return false;

    // Stays empty when no resource is named or it does not open, and the desktop entry then gets
    // no Icon line. An icon that opens but cannot be written ends the registration.
    QString icon;
    QFile iconResource(association.iconResource);
    if (!association.iconResource.isEmpty() && iconResource.open(QIODevice::ReadOnly)) {
        icon = data + QStringLiteral("/icons/") + association.programId + QStringLiteral(".png");
        if (!writeFile(icon, iconResource.readAll()))
            return false;
    }

    const QString applications = data + QStringLiteral("/applications");
    // Written after the icon, because the entry holds the icon's absolute path.
    if (!writeFile(applications + QLatin1Char('/') + association.programId + QStringLiteral(".desktop"),
                   desktopEntry(association, programPath, icon)))
        return false;

    runTool(QStringLiteral("update-mime-database"), data + QStringLiteral("/mime"));
    runTool(QStringLiteral("update-desktop-database"), applications);
    return true;
}
