#pragma once

#include <QStringList>
#include <QWidget>

class ExtQVariant;
class ParamsModel;
class QSettings;

// The editor of one channel-server client: its parameters (definition
// ":/WKS_CFG/tables/clients.yaml", member "device") and its free ini text.
class ClientInfo : public QWidget
{
    Q_OBJECT

public:
    explicit ClientInfo(const QString& id, QWidget* parent = nullptr);
    ~ClientInfo() override;

    void setName(const QString& id);
    QString name() const;

    // One entry of the project's client list: name, params, text.
    void loadFromTree(const ExtQVariant& entry);
    void saveToTree(ExtQVariant& entry) const;
    // The ini text becomes the named top-level groups of settings, in the
    // list's order; names that are no group are skipped.
    void loadFromSettings(QSettings& settings, const QStringList& sections);

    ParamsModel* paramsModel() const;
    QString iniText() const;
    void setIniText(const QString& text);

signals:
    // A parameter or the ini text was edited.
    void edited();
};
