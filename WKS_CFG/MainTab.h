#pragma once

#include <QList>
#include <QWidget>

class ClientInfo;
class ExtQVariant;
class QCheckBox;
class QSettings;
class QTabWidget;

// The channel-server client list of the page "Main": one closable tab per
// client and "Add client", which makes a client from a settings template.
class MainTab : public QWidget
{
    Q_OBJECT

public:
    explicit MainTab(QWidget* parent = nullptr);
    ~MainTab() override;

    // A client for the id with the template ":/WKS_CFG/settings/<id>.ini" as
    // its ini text (empty without a template), appended as the last tab.
    ClientInfo* createClientTab(const QString& id);
    // The clients in tab order.
    QList<ClientInfo*> clients() const;
    void clearClients();
    // Appends the client of an installation: its parameters from the
    // "Client<k>" group of mainIni whose ExeName is "<serverName>.exe" (any
    // case; none found keeps the template alone) and from clientIni, its ini
    // text from clientIni's groups for the name. A null clientIni reads as an
    // empty file.
    void importClient(const QString& serverName, QSettings* mainIni, int clientCount, QSettings* clientIni);

    // The settings that fill the templates' database login (the window's
    // DoziridizovoARM.ini); not owned.
    void setTemplateSettings(const QSettings* settings);

    // The project's "main" map.
    void loadFromTree(const ExtQVariant& main);
    void saveToTree(ExtQVariant& main) const;

public slots:
    void addClient();
    void deleteClient(int n);

signals:
    // A client was added, removed or edited.
    void edited();

private:
    void clientEdited();

    QCheckBox* m_disable = nullptr;
    QTabWidget* m_tabs = nullptr;
    QList<ClientInfo*> m_clients;
    const QSettings* m_templateSettings = nullptr; // not owned
    // Set while the list is filled by the program, not by the user.
    bool m_quiet = false;
};
