/*
 * Builds the package manager's window and carries its state from one run to the next. The
 * constructor reads the INI settings, sets up the network client and passes the package table's
 * definition to the list widget. restoreWindowState then brings back the layout and the saved
 * list; saveWindowState writes both and gives up the settings object, so it must come last. In
 * between, the list widget's change signal refreshes the stored titles.
 */
#include "ClientMainWindow.h"

#include "PackageListFilter.h"
#include "PackageListModel.h"
#include "PackageListWidget.h"
#include "PackagePaths.h"

#include <LoginWindow.h>
#include <NetworkClient.h>
#include <definitions/TreeItemConfig.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>

// An INI file gives its values back as text, so a stored false arrives as "false", which QVariant
// must not judge by itself here. " False " is trimmed and lowered to "false" and gives false; "no"
// gives true.
bool settingsFlag(const QVariant& value)
{
    if (value.type() == QVariant::Bool)
        return value.toBool();
    const QString text = value.toString().trimmed().toLower();
    return !(text.isEmpty() || text == QLatin1String("0") || text == QLatin1String("false"));
}

ClientMainWindow::ClientMainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    ExtQVariant tables;
    tables.load(QStringLiteral(":/Crateman/tables.yaml"));

    networkClient = new NetworkClient(this);
    settings = new QSettings(QStringLiteral("Crateman.ini"), QSettings::IniFormat, this);
    const bool debug = settingsFlag(settings->value(QStringLiteral("DEBUG"), false));
    const QString url = settings->value(QStringLiteral("repositoryUrl")).toString();
    if (!url.isEmpty())
        networkClient->setRepositoryUrl(url);
    networkClient->setAllowPlainHttp(settingsFlag(settings->value(QStringLiteral("allowPlainHttp"), false)));

    loginWindow = new LoginWindow(settings, networkClient, this);

    packageDefinition.reset(new TreeItemConfig());
    packageDefinition->loadDefinition(tables, QStringLiteral("package"), {}, {}, 0, QString());
    if (debug) {
        debugMode = true;
        // Debug mode unhides every column, before the list widget receives the definition.
        for (TreeItemConfigField& field : packageDefinition->fields)
            field.isHidden = false;
    }

    packageListWidget = new PackageListWidget(networkClient, packageDefinition.get(), this);
    QString installFolder = settings->value(QStringLiteral("installFolder")).toString();
    // The default ends in a slash because installRow appends the package name straight to the
    // folder.
    if (installFolder.isEmpty())
        installFolder = cratemanHomeFolder() + QStringLiteral("install/");
    packageListWidget->setInstallFolder(installFolder);
    setCentralWidget(packageListWidget);

    listFileName = packageListFileName();
    resize(800, 500);

    QMenu* fileMenu = menuBar()->addMenu(tr("File"));
    QAction* loginAction = fileMenu->addAction(tr("Login settings"));
    connect(loginAction, &QAction::triggered, loginWindow, &QDialog::exec);
    QAction* exitAction = fileMenu->addAction(tr("Exit"));
    connect(exitAction, &QAction::triggered, this, &QWidget::close);

    connect(packageListWidget, &PackageListWidget::packageListChanged, this, &ClientMainWindow::packageListChanged);
    setWindowTitle(tr("Package manager"));
}

ClientMainWindow::~ClientMainWindow()
{
    // Saving reads the list widget, so it must precede the delete. Left to its parent, the widget
    // would die in the base class destructor, after the packageDefinition member is gone.
    saveWindowState();
    // The widget's model refers to the definition; it goes first.
    delete packageListWidget;
    packageListWidget = nullptr;
}

void ClientMainWindow::restoreWindowState()
{
    restoreGeometry(settings->value(QStringLiteral("windowGeometry")).toByteArray());
    restoreState(settings->value(QStringLiteral("windowState")).toByteArray(), 0);
    ExtQVariant list;
    // When the list file can't be loaded, as on a first run, the list stays as it is.
    if (list.load(listFileName))
        packageListWidget->loadLocalList(list);
}

void ClientMainWindow::saveWindowState()
{
    if (!settings)
        return;
    settings->setValue(QStringLiteral("windowGeometry"), saveGeometry());
    settings->setValue(QStringLiteral("windowState"), saveState(0));
    ExtQVariant list;
    packageListWidget->saveLocalList(list);
    // A failed write keeps the previous list.
    savePackageListFile(list, listFileName);
    // Destroying QSettings writes pending values to the file. The null pointer turns a later call,
    // such as the destructor's, into a no-op.
    delete settings;
    settings = nullptr;
}

void ClientMainWindow::packageListChanged()
{
    titles = packageListWidget->collectPackageTitles();
}
