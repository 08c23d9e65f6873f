#pragma once

#include <QString>

#include <functional>
#include <memory>

class ExtQVariant;
class QDialog;
class QWidget;

// The list-selection dialog the tree views choose kinds, templates and
// script languages with. The script editor library provides it; the owner
// of the views installs the factory.
class SelectDialogInterface
{
public:
    virtual ~SelectDialogInterface() = default;

    // The dialog itself (window title, exec).
    virtual QDialog* dialog() = 0;
    // Entries from the members of the choice map (data the key, text the
    // value); grouped: top-level members are titles of indented groups.
    virtual void setItems(const ExtQVariant& choices, bool grouped) = 0;
    virtual void selectItem(const QString& data) = 0;
    virtual QString currentData() const = 0;
    virtual QString currentText() const = 0;
    virtual void showLanguageChooser() = 0;
    virtual QString selectedLanguage() const = 0;
    // The "Apply template to interface settings?" check box.
    virtual void setApplyTemplateVisible(bool visible) = 0;
    virtual bool applyTemplateChecked() const = 0;
};

using SelectDialogFactory = std::function<std::unique_ptr<SelectDialogInterface>(QWidget* parent)>;

// Installs (or, with an empty function, removes) the process-wide factory.
void setSelectDialogFactory(SelectDialogFactory factory);
// A new dialog owned by the caller; null without a factory.
std::unique_ptr<SelectDialogInterface> createSelectDialog(QWidget* parent);
