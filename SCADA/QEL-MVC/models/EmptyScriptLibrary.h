#pragma once

#include "manager/ScriptLibraryInterface.h"

#include <models/CommonTreeModel.h>

// A script library tree without scripts: the manager's scripts model until
// the project script library takes its place.
class EmptyScriptLibrary : public CommonTreeModel, public ScriptLibraryInterface
{
    Q_OBJECT

public:
    explicit EmptyScriptLibrary(PascalWrapperInitializer* initializer, QObject* parent = nullptr);

    bool loadScripts(const QString& folder) override;
    ExtQVariant mergedScriptTrees() const override;
    ExtQVariant libraryTitles(ConfigurationItem* except) const override;
    QString scriptTextByName(const QString& name) const override;
    QList<ScriptTextInterface*> scriptsByIds(const QStringList& ids) override;

signals:
    void Message(QString message, QString extra = QString(), int severity = 6);

public slots:
    void rowsHasMoved() {}
};
