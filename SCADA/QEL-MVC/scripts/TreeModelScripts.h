#pragma once

#include "manager/ScriptLibraryInterface.h"

#include <models/CommonTreeModel.h>

#include <QString>
#include <QStringList>

// The project's script library: one script node per "<id>.yaml" file of the
// project's scripts folder, written back whenever a script changes, moves or
// goes. Answers the compiler's questions about the library.
class TreeModelScripts : public CommonTreeModel, public ScriptLibraryInterface
{
    Q_OBJECT

public:
    explicit TreeModelScripts(PascalWrapperInitializer* initializer, QObject* parent = nullptr);
    ~TreeModelScripts() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;

    // Saves the library, then tells who listens which script changed.
    void notifyScriptChanged(const QString& itemId) override;

    // Replaces the scripts by those of the folder's "*.yaml" files, in name order.
    bool loadScripts(const QString& folder) override;
    QString scriptsFolder() const { return m_folder; }

    QString scriptTextByName(const QString& name) const override;
    QStringList scriptNames() const;
    ExtQVariant libraryTitles(ConfigurationItem* except) const override;
    ExtQVariant mergedScriptTrees() const override;
    QList<ScriptTextInterface*> scriptsByIds(const QStringList& ids) override;
    // Lower-case id to the script's document.
    ExtQVariant exportScripts() const;

signals:
    void scriptChanged(QString id);
    void Message(QString message, QString extra = QString(), int severity = 6);

public slots:
    // Saves every script into the scripts folder; false, with a message,
    // when an id cannot be a file name or a file cannot be written. Nothing
    // is removed from the folder unless every script was written.
    bool rowsHasMoved();

private:
    static ExtQVariant scriptDocument(const ConfigurationItem* item);
    bool checkIds();
    void removeStaleFiles(const QStringList& kept);

    QString m_folder; // ends with "/"; empty until loadScripts
};
