#pragma once

#include <ExtQVariant.h>

#include <QMainWindow>
#include <QString>

#include <memory>

class LoginWindow;
class NetworkClient;
class PackageListWidget;
class QSettings;
class QVariant;
class TreeItemConfig;

// The package manager's window: the package list as its central widget, the
// settings file "Crateman.ini" of the current folder, the repository client
// and the login dialog.
class ClientMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit ClientMainWindow(QWidget* parent = nullptr);
    ~ClientMainWindow() override;

    void restoreWindowState();
    void saveWindowState();

    PackageListWidget* listWidget() const { return packageListWidget; }
    NetworkClient* client() const { return networkClient; }
    LoginWindow* login() const { return loginWindow; }
    // What collectPackageTitles gave at the last change of the list.
    const ExtQVariant& packageTitles() const { return titles; }

public slots:
    void packageListChanged();

private:
    NetworkClient* networkClient;
    LoginWindow* loginWindow = nullptr;
    QSettings* settings;
    PackageListWidget* packageListWidget = nullptr;
    std::unique_ptr<TreeItemConfig> packageDefinition;
    QString listFileName;
    ExtQVariant titles;
};

// True unless the text is empty, "0" or "false" in any letter case.
bool settingsFlag(const QVariant& value);
