// Loads a project folder with the shipped definitions and writes it back
// (resave) or prints its runtime form (runtime-form). For tests and
// benchmarks; not installed.

#include <manager/ConfigurationManager.h>
#include <models/TreeModelConfiguration.h>
#include <models/TreeModelTemplates.h>
#include <registry/TreeItemConfigManager.h>

#include <ExtQVariant.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

void printError(const QString& text)
{
    std::fprintf(stderr, "cfgproject: %s\n", text.toLocal8Bit().constData());
}

void forwardMessage(const QString& message, const QString& extra, int severity)
{
    if (severity > 3)
        return;
    QString line = QStringLiteral("[%1] %2").arg(severity).arg(message);
    if (!extra.isEmpty())
        line += QStringLiteral(" (%1)").arg(extra);
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

int usage()
{
    std::fprintf(stderr,
                 "usage: cfgproject resave <project folder>\n"
                 "       cfgproject runtime-form <project folder>\n");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return usage();
    const QString command = args.at(1);
    if (command != QLatin1String("resave") && command != QLatin1String("runtime-form"))
        return usage();
    const QString folder = QFileInfo(args.at(2)).absoluteFilePath();
    if (!QFileInfo(folder).isDir()) {
        printError(QStringLiteral("'%1' is not a folder").arg(folder));
        return 1;
    }
    const QString projectFile = folder + QLatin1Char('/') + QLatin1String(TreeModelConfiguration::ProjectFileName);

    // Only the shipped definitions: the manager also reads "protocols/" of
    // the working folder, which is empty here.
    QTemporaryDir emptyFolder;
    if (!emptyFolder.isValid() || !QDir::setCurrent(emptyFolder.path())) {
        printError(QStringLiteral("cannot make an empty working folder"));
        return 1;
    }
    ConfigurationManager manager;

    TreeModelTemplates templates(nullptr);
    templates.definitions = manager.itemConfigManager();
    QObject::connect(&templates, &TreeModelTemplates::Message, &forwardMessage);
    templates.setDeletionConfirmation([](const QString&, const QStringList&) { return false; });
    templates.addProtocols(manager.protocolDefinitions());
    templates.loadTemplates(folder + QStringLiteral("/devices/"));

    TreeModelConfiguration model(nullptr, &templates);
    model.definitions = manager.itemConfigManager();
    model.setProjectFolder(folder);
    QObject::connect(&model, &TreeModelConfiguration::Message, &forwardMessage);

    ExtQVariant document;
    QString error;
    if (!document.load(projectFile, ExtQVariant::BySuffix, &error)) {
        printError(QStringLiteral("cannot read %1: %2").arg(projectFile, error));
        return 1;
    }
    QString description;
    if (!model.load(document, description, true)) {
        printError(QStringLiteral("%1 did not load completely").arg(projectFile));
        return 1;
    }

    if (command == QLatin1String("runtime-form")) {
        QByteArray bytes;
        model.exportConfigToBuffer(&bytes, description);
        const size_t written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        if (written != size_t(bytes.size()) || std::fflush(stdout) != 0) {
            printError(QStringLiteral("cannot write to standard output"));
            return 1;
        }
        return 0;
    }

    if (!model.saveToFile(projectFile, description)) {
        printError(QStringLiteral("saving %1 failed").arg(projectFile));
        return 1;
    }
    // A project without device templates has no folder to write them to.
    if (QFileInfo(folder + QStringLiteral("/devices")).isDir() && !templates.save()) {
        printError(QStringLiteral("saving the templates of %1 failed").arg(folder));
        return 1;
    }
    return 0;
}
