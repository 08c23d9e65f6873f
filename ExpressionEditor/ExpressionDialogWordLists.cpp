// The side lists of insertable words: operators, functions by help
// category, types, tags and the compiled-in samples.

#include "ExpressionDialog.h"

#include "ScriptRedactorSci.h"
#include "ScriptTabs.h"

#include "scripts/ScriptTextInterface.h"
#include "script/PascalWrapper.h"
#include "vm/RuntimeNode.h"
#include "vm/RuntimeNodeModel.h"

#include <ExtQVariant.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QListWidget>
#include <QTreeWidget>

namespace {

// Items keep the text to insert under this role, apart from the label they show, so a label can
// carry a description that is not inserted.
const int wordRole = Qt::UserRole;          // 256
const int signatureRole = Qt::UserRole + 1; // 257

// Category items in help order, function items under them; categories
// that got no function are dropped.
void fillFunctionsTree(ExpressionDialog& dialog)
{
    QHash<QString, QTreeWidgetItem*> categories;
    auto addCategory = [&dialog, &categories](const QString& name) {
        auto* item = new QTreeWidgetItem(dialog.functionsTree, QStringList(name));
        QFont font = item->font(0);
        font.setBold(true);
        item->setFont(0, font);
        categories.insert(name, item);
        return item;
    };
    // Adding the help categories first fixes their order; a category first met on a function is
    // appended after them.
    for (const QString& category : dialog.helpCategories)
        addCategory(category);

    const ExtQVariant declarations =
        dialog.pascalWrapper ? dialog.pascalWrapper->externalDeclarations() : ExtQVariant();
    for (const QString& name : declarations.keys()) {
        const QString signature = declarations.value(name).scalarText();
        // Help is looked up by the lower-case name while the item keeps the declared spelling:
        // IntToStr is searched as inttostr but stored as IntToStr.
        const QString key = name.toLower();
        QString category = dialog.helpCategoryOf.value(key);
        // A function without a help category lands under the translated "Other" heading, whose
        // item is created when first needed.
        if (category.isEmpty())
            category = ExpressionDialog::tr("Other");
        QTreeWidgetItem* parent = categories.value(category);
        if (!parent)
            parent = addCategory(category);
        auto* item = new QTreeWidgetItem(parent, QStringList(name + QStringLiteral(" - ") + signature));
        item->setData(0, wordRole, name);
        item->setData(0, signatureRole, signature);
        const QString help = dialog.helpTexts.value(key);
        if (!help.isEmpty())
            item->setToolTip(0, help);
    }
    // Runs from the last index down because taking an item moves the later ones up by one.
    // takeTopLevelItem hands the item over to the caller, hence the delete.
    for (int i = dialog.functionsTree->topLevelItemCount() - 1; i >= 0; --i) {
        if (dialog.functionsTree->topLevelItem(i)->childCount() == 0)
            delete dialog.functionsTree->takeTopLevelItem(i);
    }
}

} // namespace

// Appends a (title, code) pair for each sample whose first line carries both title marks, in file
// name order: "/// ST: Loop" loses "///", then "ST:", and leaves "Loop". The list is not cleared
// first, so a second call would add the samples again.
void ExpressionDialog::readSamples()
{
    const QDir folder(QStringLiteral(":/ExpressionEditor/samples/"));
    const QStringList names = folder.entryList({QStringLiteral("*.pas")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        QFile file(folder.filePath(name));
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        // Splitting an empty string still yields one empty line, so takeFirst is valid for a file
        // that is empty or cannot be opened, and the title check then drops it. Lines must end in
        // CR LF, or the title would take in the code below it.
        QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
        QString title = lines.takeFirst().trimmed();
        if (!title.startsWith(QStringLiteral("///")))
            continue;
        title = title.mid(3).trimmed();
        if (!title.startsWith(QStringLiteral("ST:")))
            continue;
        title = title.mid(3).trimmed();
        samples.append(qMakePair(title, lines.join(QStringLiteral("\r\n"))));
    }
}

void ExpressionDialog::addListItem(QListWidget* list, const QString& word, const QString& description,
                                   bool descriptionOnly)
{
    // A sample shows its title alone, an operator shows as "shl - Bitwise left shift"; either way
    // the role holds just the word.
    auto* item = new QListWidgetItem(descriptionOnly ? description : word + QStringLiteral(" - ") + description);
    item->setData(wordRole, word);
    list->addItem(item);
}

void ExpressionDialog::insertText(QListWidgetItem* item)
{
    if (item)
        insertTextAtCursor(item->data(wordRole).toString());
}

// Rebuilds the side lists from the current wrapper, then hands the edited script to the tabs.
// Samples come from the samples member, so they appear only if readSamples has filled it by then.
void ExpressionDialog::refreshFromWrapper()
{
    operatorsList->clear();
    functionsTree->clear();
    classesList->clear();
    variablesList->clear();
    samplesList->clear();

    const std::pair<const char*, const char*> arithmetic[] = {
        {"+", QT_TR_NOOP("addition")},      {"-", QT_TR_NOOP("subtraction")},
        {"*", QT_TR_NOOP("multiplication")}, {"/", QT_TR_NOOP("division")},
        {"<", QT_TR_NOOP("less")},           {">", QT_TR_NOOP("greater")},
        {"<=", QT_TR_NOOP("less or equal")}, {">=", QT_TR_NOOP("greater or equal")},
        {"=", QT_TR_NOOP("equal")},          {"<>", QT_TR_NOOP("not equal")}};
    const std::pair<const char*, const char*> expressionOnly[] = {{"&&", QT_TR_NOOP("logycal and")},
                                                                  {"||", QT_TR_NOOP("logycal or")}};
    const std::pair<const char*, const char*> logical[] = {{"and", QT_TR_NOOP("and")},
                                                           {"or", QT_TR_NOOP("or")},
                                                           {"shr", QT_TR_NOOP("Bitwise right shift")},
                                                           {"shl", QT_TR_NOOP("Bitwise left shift")},
                                                           {"~", QT_TR_NOOP("inversion")}};
    for (const auto& op : arithmetic)
        addListItem(operatorsList, QString::fromLatin1(op.first), tr(op.second), false);
    // Mode 2 is what ExpressionEditorWidget sets on its script object, so && and || are offered
    // there but not in other modes.
    if (pascalWrapper && pascalWrapper->compileMode() == 2) {
        for (const auto& op : expressionOnly)
            addListItem(operatorsList, QString::fromLatin1(op.first), tr(op.second), false);
    }
    for (const auto& op : logical)
        addListItem(operatorsList, QString::fromLatin1(op.first), tr(op.second), false);

    // Comes before the tree is filled, since fillFunctionsTree takes categories and help texts
    // from the dialog's members.
    loadFunctionHelp();
    fillFunctionsTree(*this);

    if (pascalWrapper) {
        const ExtQVariant types = pascalWrapper->typeHints();
        for (const QString& name : types.keys())
            addListItem(classesList, name, types.value(name).scalarText(), false);
        const ExtQVariant tags = pascalWrapper->tagHints();
        for (const QString& name : tags.keys())
            addListItem(variablesList, name, tags.value(name).scalarText(), false);
    }
    for (const auto& sample : samples)
        addListItem(samplesList, sample.second, sample.first, true);

    if (variablesModel) {
        RuntimeNode root;
        if (pascalWrapper)
            pascalWrapper->fillRuntimeModel(root);
        variablesModel->resetFrom(root);
    }

    if (scriptTabs->setScript(editedScript))
        emit ClearIRErrorListSig();
    // The unique connection lets this loop run on each refresh, and lets several tabs share one
    // owner, while scriptDeleted still runs once per destroyed owner.
    for (ScriptRedactorSci* editor : scriptTabs->editors) {
        QObject* owner = editor && editor->script ? editor->script->owner() : nullptr;
        if (owner)
            connect(owner, &QObject::destroyed, this, &ExpressionDialog::scriptDeleted, Qt::UniqueConnection);
    }
    scriptTabs->clearDebugInfo();
    scriptTabs->showPosition(-1);
    updateModifiedIndicator();
}
