#include "MainWindowQEL.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtDebug>

// The project file type's association with the program, for the current
// user: a shared-mime-info package for "*.qelcfg-yaml" and a desktop entry
// that opens such a file with "-open".

namespace {

const char* const kMimeType = "application/x-qelcfg-yaml";
const char* const kProgramId = "nolvq.qelcfg.v1";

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

QByteArray mimePackage()
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                             "  <mime-type type=\"")
           + kMimeType
           + QByteArrayLiteral("\">\n"
                               "    <comment>QEL-ZOD configuration project</comment>\n"
                               "    <glob pattern=\"*.qelcfg-yaml\"/>\n"
                               "  </mime-type>\n"
                               "</mime-info>\n");
}

QByteArray desktopEntry(const QString& program, const QString& icon)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=QEL-ZOD\n"
                                  "Comment=SCADA configurator\n");
    text += QStringLiteral("Exec=") + desktopValue(execArgument(program)) + QStringLiteral(" -open %f\n");
    text += QStringLiteral("MimeType=") + QLatin1String(kMimeType) + QStringLiteral(";\n");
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
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qWarning() << "registerAssoc:" << name << "failed:" << process.readAll();
}

} // namespace

bool MainWindowQEL::registerAssoc()
{
    const QString data = dataHome();
    const QString program = QCoreApplication::applicationFilePath();

    if (!writeFile(data + QStringLiteral("/mime/packages/nolvq-qelcfg.xml"), mimePackage()))
        return false;

    QString icon;
    QFile iconResource(QStringLiteral(":/SCADA/Resources/icon2.png"));
    if (iconResource.open(QIODevice::ReadOnly)) {
        icon = data + QStringLiteral("/icons/") + QLatin1String(kProgramId) + QStringLiteral(".png");
        if (!writeFile(icon, iconResource.readAll()))
            return false;
    }

    const QString applications = data + QStringLiteral("/applications");
    if (!writeFile(applications + QLatin1Char('/') + QLatin1String(kProgramId) + QStringLiteral(".desktop"),
                   desktopEntry(program, icon)))
        return false;

    runTool(QStringLiteral("update-mime-database"), data + QStringLiteral("/mime"));
    runTool(QStringLiteral("update-desktop-database"), applications);
    return true;
}
