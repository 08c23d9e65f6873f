#pragma once

#include <QStringList>
#include <QWidget>

#include <memory>

class ExtQVariant;
class ParamsModel;
class ParamsView;
class QSettings;
class QTextEdit;
class TreeItemConfig;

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

private:
    void userEdit();

    QString m_name;
    std::unique_ptr<TreeItemConfig> m_definition;
    ParamsModel* m_model = nullptr;
    ParamsView* m_view = nullptr;
    QTextEdit* m_text = nullptr;
    // Set while the editor is filled by the program, not by the user.
    bool m_quiet = false;
};
