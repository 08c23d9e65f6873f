#pragma once

#include "manager/TemplatesModelInterface.h"

#include <models/CommonTreeModel.h>

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class DocumentSaveSet;

// The device templates of a project, one protocol node per protocol that
// can use templates and one template item per file of
// devices/<protocol>/<id>.yaml, in the order of templateOrders.yaml.
class TreeModelTemplates : public CommonTreeModel, public TemplatesModelInterface
{
    Q_OBJECT

public:
    // Asked before template files that no item holds any more are deleted:
    // the protocol folder's name and the files' paths. True deletes them.
    using DeletionConfirmation = std::function<bool(const QString& protocol, const QStringList& paths)>;

    TreeModelTemplates(PascalWrapperInitializer* initializer, QObject* manager = nullptr);
    ~TreeModelTemplates() override;

    void addProtocols(const ExtQVariant& definitions);
    void loadTemplates(const QString& devicesFolder);
    void scanTemplateFiles(const QString& devicesFolder);
    // Writes every template item to its file and the order file. False when
    // a file or folder could not be written, created or deleted, or a
    // template was left out: its id cannot name a file, another template
    // holds the file, or its own file could not be read at the load (such a
    // file is never written over).
    bool save();
    // The same save in steps, for a save of several kinds of file: every
    // template file and the order file are written into files beside their
    // targets (false as save() is); once files replaced their targets,
    // finishSave() takes the new files for the items' own and deletes what
    // no item holds any more. A set that is not committed needs no finish.
    bool stageSave(DocumentSaveSet& files);
    bool finishSave();
    // Template files that could not be read at the load: the device items of
    // such a template lack its rows, so no save may write them away.
    QStringList unreadableFiles() const;

    // Replaces the warning box that asks before files are deleted.
    void setDeletionConfirmation(DeletionConfirmation confirm) { m_confirmDeletion = std::move(confirm); }

    QString devicesFolder() const { return m_devicesFolder; }
    QString orderFilePath() const { return m_orderFilePath; }
    QDateTime lastModification() const { return m_lastModification; }

    void notifyScriptChanged(const QString& id) override;

    // TemplatesModelInterface.
    void removeProtocols() override;
    void addProtocol(const ExtQVariant& definitions) override;
    QList<ProtocolItem> protocolItems() const override;

signals:
    void Message(QString message, QString extra = QString(), int severity = 6);
    void scriptChanged(QString id);

private:
    // The file a template item was read from; an unreadable one is never
    // written over.
    struct SourceFile
    {
        QString path;
        bool readable = true;
    };

    void insertProtocolNodes(const ExtQVariant& definitions);
    void loadProtocolFolder(const QString& folder, ConfigurationItem* protocol, const QStringList& order);
    bool confirmDeletion(const QString& protocol, const QStringList& paths);
    void forgetItems(const QModelIndex& parent, int first, int last);

    QString m_devicesFolder;
    QString m_orderFilePath;
    QDateTime m_lastModification;
    DeletionConfirmation m_confirmDeletion;
    QHash<ConfigurationItem*, SourceFile> m_sources;

    // What a staged save does once its files are in place.
    struct PendingSave
    {
        QHash<ConfigurationItem*, SourceFile> sources;
        QMap<QString, QStringList> onDisk;
        QSet<QString> kept;
        bool staged = false;
    };
    PendingSave m_pending;
};
