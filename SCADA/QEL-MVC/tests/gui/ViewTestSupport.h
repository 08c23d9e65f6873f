#pragma once

// Stand-ins for the user in the view tests: message boxes and file choices
// answered from a script, and a select dialog that accepts a chosen entry.

#include <views/SelectDialogInterface.h>
#include <views/UserPrompts.h>

#include <ExtQVariant.h>

#include <QDialog>
#include <QList>
#include <QPair>
#include <QStringList>

#include <memory>

// Records every box and answers with the queued buttons (then with the
// default answer); file choices get the queued paths (then empty), folder
// choices the queued folders (then empty). Dialogs run through the prompts
// go to `dialogs` (rejected without one).
class ScopedPrompts
{
public:
    explicit ScopedPrompts(QMessageBox::StandardButton defaultAnswer = QMessageBox::Ok)
        : m_defaultAnswer(defaultAnswer)
    {
        UserPrompts::setBoxHandler([this](const UserPrompts::Box& box) {
            boxes.append(box);
            return answers.isEmpty() ? m_defaultAnswer : answers.takeFirst();
        });
        UserPrompts::setFileHandler([this](const UserPrompts::FileChoice& choice) {
            choices.append(choice);
            return paths.isEmpty() ? QString() : paths.takeFirst();
        });
        UserPrompts::setFolderHandler([this](const UserPrompts::FolderChoice& choice) {
            folderChoices.append(choice);
            return folders.isEmpty() ? QString() : folders.takeFirst();
        });
        UserPrompts::setDialogHandler([this](QDialog& dialog) {
            dialogNames.append(dialog.objectName());
            return dialogs ? dialogs(dialog) : int(QDialog::Rejected);
        });
    }
    ~ScopedPrompts()
    {
        UserPrompts::setBoxHandler({});
        UserPrompts::setFileHandler({});
        UserPrompts::setFolderHandler({});
        UserPrompts::setDialogHandler({});
    }
    ScopedPrompts(const ScopedPrompts&) = delete;
    ScopedPrompts& operator=(const ScopedPrompts&) = delete;

    QList<QMessageBox::StandardButton> answers;
    QStringList paths;
    QList<UserPrompts::Box> boxes;
    QList<UserPrompts::FileChoice> choices;
    QStringList folders;
    QList<UserPrompts::FolderChoice> folderChoices;
    std::function<int(QDialog&)> dialogs;
    QStringList dialogNames;

private:
    QMessageBox::StandardButton m_defaultAnswer;
};

// A select dialog that does not show itself: exec() picks `choice` (an
// entry's data; empty keeps the current entry) and accepts, or rejects when
// `accept` is false. Keeps what it was filled with.
class ScriptedSelectDialog : public QDialog, public SelectDialogInterface
{
public:
    explicit ScriptedSelectDialog(QWidget* parent = nullptr) : QDialog(parent) {}

    QDialog* dialog() override { return this; }
    void setItems(const ExtQVariant& choices, bool isGrouped) override
    {
        items = choices;
        grouped = isGrouped;
        current = QString();
        for (const QString& key : choices.keys()) {
            if (grouped) {
                const QStringList inner = choices.value(key).keys();
                if (!inner.isEmpty()) {
                    current = inner.first();
                    break;
                }
            } else {
                current = key;
                break;
            }
        }
    }
    void selectItem(const QString& data) override { current = data; }
    QString currentData() const override { return current; }
    QString currentText() const override
    {
        if (!grouped)
            return items.value(current).scalarText();
        for (const QString& key : items.keys())
            if (items.value(key).contains(current))
                return QStringLiteral("  ") + items.value(key).value(current).scalarText();
        return QString();
    }
    void showLanguageChooser() override { languageMode = true; }
    QString selectedLanguage() const override { return QStringLiteral("st"); }
    void setApplyTemplateVisible(bool visible) override { applyVisible = visible; }
    bool applyTemplateChecked() const override { return applyChecked; }
    int exec() override
    {
        ++runs;
        if (!choice.isEmpty())
            current = choice;
        setResult(accept ? QDialog::Accepted : QDialog::Rejected);
        return result();
    }

    ExtQVariant items;
    bool grouped = false;
    QString current;
    QString choice;
    bool accept = true;
    bool languageMode = false;
    bool applyVisible = false;
    bool applyChecked = false;
    int runs = 0;
};

// Installs a factory of scripted dialogs for its lifetime; every dialog made
// is listed, and `prepare` runs on each before it is handed out.
class ScopedSelectDialogs
{
public:
    ScopedSelectDialogs()
    {
        setSelectDialogFactory([this](QWidget* parent) -> std::unique_ptr<SelectDialogInterface> {
            auto dialog = std::make_unique<ScriptedSelectDialog>(parent);
            made.append(dialog.get());
            if (prepare)
                prepare(*dialog);
            return dialog;
        });
    }
    ~ScopedSelectDialogs() { setSelectDialogFactory({}); }
    ScopedSelectDialogs(const ScopedSelectDialogs&) = delete;
    ScopedSelectDialogs& operator=(const ScopedSelectDialogs&) = delete;

    std::function<void(ScriptedSelectDialog&)> prepare;
    QList<ScriptedSelectDialog*> made; // not owned; may be deleted by their owners
};
