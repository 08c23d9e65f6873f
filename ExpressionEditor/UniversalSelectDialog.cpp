/*
 * Runs one modal dialog for two kinds of choice: an entry of a keyed list, or a script language
 * with its description below. setItems fills the combo box from a tree and stores each key as item
 * data, from where currentData and selectItem read it. showLanguageChooser swaps the visible
 * widgets and fills the language list once; a change of language then looks its description up in
 * languageDescriptions. The results are read straight from the widgets, so a caller can fetch them
 * after the dialog has closed.
 */
#include "UniversalSelectDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QVBoxLayout>

#include <memory>

namespace {

// A header entry carries this instead of a key.
const int kHeaderData = 1;

// The member's value as text; empty when the node is no map or lacks it.
QString memberText(const ExtQVariant& node, const QString& key)
{
    return node.value(key).scalarText();
}

// Equal documents whose members come in another order would show a stale
// order, so the key order of both levels counts as well.
bool sameChoices(const ExtQVariant& a, const ExtQVariant& b)
{
    if (a != b || a.keys() != b.keys())
        return false;
    // The top-level key lists are equal by now, so each key of a exists in b as well.
    for (const QString& key : a.keys()) {
        if (a.value(key).keys() != b.value(key).keys())
            return false;
    }
    return true;
}

} // namespace

// The flags name just a title and a system menu, no close button. Escape still rejects through
// QDialog.
UniversalSelectDialog::UniversalSelectDialog(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    setWindowTitle(tr("Velmar LLVM configurator"));
    resize(480, 320);
    setWindowModality(Qt::ApplicationModal);

    itemsCombo = new QComboBox(this);

    // The language and template widgets start hidden, so the dialog opens in item mode until it is
    // told otherwise.
    languageLabel = new QLabel(tr("Script language:"), this);
    languageLabel->hide();

    languageCombo = new QComboBox(this);
    languageCombo->hide();

    descriptionView = new QTextEdit(this);
    descriptionView->setReadOnly(true);
    descriptionView->setFrameShape(QFrame::StyledPanel);
    descriptionView->setMinimumHeight(100);
    descriptionView->hide();

    applyTemplateCheck = new QCheckBox(tr("Apply template to interface settings?"), this);
    applyTemplateCheck->hide();

    okButton = new QPushButton(tr("OK"), this);
    cancelButton = new QPushButton(tr("Cancel"), this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(itemsCombo);
    layout->addWidget(languageLabel);
    layout->addWidget(languageCombo);
    layout->addWidget(descriptionView);
    layout->addWidget(applyTemplateCheck);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);

    connect(okButton, &QPushButton::clicked, this, &UniversalSelectDialog::itemSelected);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // The int overload is named because the signal may exist in more than one form.
    connect(languageCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &UniversalSelectDialog::languageChanged);
}

// Accepts whatever entry is current; the caller reads the key afterwards.
void UniversalSelectDialog::itemSelected()
{
    accept();
}

// Shows the description of the chosen language, whichever entry idx is.
void UniversalSelectDialog::languageChanged(int /*idx*/)
{
    descriptionView->setPlainText(languageDescriptions.value(selectedLanguage()));
}

// A flat tree gives one entry per member. In grouped mode the top-level keys become headings and
// their members the entries: {A: {x: "X", y: "Y"}} gives the rows "A", "  X", "  Y" and starts on
// row 1.
void UniversalSelectDialog::setItems(const ExtQVariant& tree, bool grouped)
{
    if (sameChoices(tree, items))
        return;
    items = tree;
    itemsCombo->clear();

    if (!grouped) {
        for (const QString& key : tree.keys())
            itemsCombo->addItem(memberText(tree, key), key);
        itemsCombo->setCurrentIndex(0);
        return;
    }

    // The combo box has no call for item flags, but its default model is a QStandardItemModel that
    // does.
    auto* model = qobject_cast<QStandardItemModel*>(itemsCombo->model());
    int firstChild = -1;
    for (const QString& groupKey : tree.keys()) {
        const ExtQVariant& group = tree.value(groupKey);

        itemsCombo->addItem(groupKey, kHeaderData);
        if (QStandardItem* header = model ? model->item(itemsCombo->count() - 1) : nullptr) {
            QFont font = header->font();
            font.setBold(true);
            header->setFont(font);
            // Not enabled either: the arrow keys and the wheel of a closed
            // combo box skip only disabled entries.
            header->setFlags(header->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
        }

        for (const QString& childKey : group.keys()) {
            itemsCombo->addItem(QStringLiteral("  ") + memberText(group, childKey), childKey);
            if (firstChild < 0)
                firstChild = itemsCombo->count() - 1;
        }
    }
    // Filling an empty combo box makes row 0, a heading, current, so the choice moves to the first
    // real entry. If no group has members, row 0 is used.
    itemsCombo->setCurrentIndex(firstChild >= 0 ? firstChild : 0);
}

// The first matching entry wins; an unknown key leaves the current choice as it is.
void UniversalSelectDialog::selectItem(const QString& key)
{
    for (int i = 0; i < itemsCombo->count(); ++i) {
        if (itemsCombo->itemData(i, Qt::UserRole).toString() == key) {
            itemsCombo->setCurrentIndex(i);
            return;
        }
    }
}

// With nothing selected the key is an empty string.
QString UniversalSelectDialog::currentData() const
{
    return itemsCombo->currentData(Qt::UserRole).toString();
}

QString UniversalSelectDialog::currentText() const
{
    return itemsCombo->currentText();
}

void UniversalSelectDialog::showLanguageChooser()
{
    itemsCombo->hide();
    languageLabel->show();
    languageCombo->show();
    descriptionView->show();

    // The widgets are shown on each call but filled once, so a second call neither doubles the
    // entries nor resets the choice.
    if (languagesFilled)
        return;
    languagesFilled = true;

    const QString key = QStringLiteral("st");
    const QString description = QStringLiteral(
        "Structured Text IEC 61131-3. Высокоуровневый текстовый язык, удобен для сложных алгоритмов и "
        "вычислений.");
    // This must precede addItem: the first entry of an empty combo box becomes current and fires
    // languageChanged, which looks up this description.
    languageDescriptions.insert(key, description);
    languageCombo->addItem(QStringLiteral("ST (Structured Text)"), key);
    languageCombo->setItemData(languageCombo->count() - 1, description, Qt::ToolTipRole);
    languageCombo->setCurrentIndex(0);
    // setCurrentIndex emits nothing when row 0 is already current, so the description is refreshed
    // directly.
    languageChanged(0);
}

// Falls back to "st" while the language list is still empty.
QString UniversalSelectDialog::selectedLanguage() const
{
    if (languageCombo->currentIndex() < 0)
        return QStringLiteral("st");
    return languageCombo->currentData(Qt::UserRole).toString();
}

void UniversalSelectDialog::setApplyTemplateVisible(bool visible)
{
    applyTemplateCheck->setVisible(visible);
}

bool UniversalSelectDialog::applyTemplateChecked() const
{
    return applyTemplateCheck->isChecked();
}

void installUniversalSelectDialogFactory()
{
    // Each call makes a new dialog owned by the caller. It has to be released before its parent
    // goes, because a QObject parent deletes its children too.
    setSelectDialogFactory([](QWidget* parent) -> std::unique_ptr<SelectDialogInterface> {
        return std::make_unique<UniversalSelectDialog>(parent);
    });
}
