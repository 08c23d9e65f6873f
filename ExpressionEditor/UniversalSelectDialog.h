#pragma once

#include <ExtQVariant.h>

#include <views/SelectDialogInterface.h>

#include <QDialog>
#include <QMap>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTextEdit;

// A modal dialog that picks one entry of a list: device, protocol and
// controller kinds in item mode, the script language of a new logic node in
// language mode.
class UniversalSelectDialog : public QDialog, public SelectDialogInterface
{
    Q_OBJECT

public:
    explicit UniversalSelectDialog(QWidget* parent = nullptr);

    QDialog* dialog() override { return this; }
    void setItems(const ExtQVariant& tree, bool grouped) override;
    void selectItem(const QString& key) override;
    QString currentData() const override;
    QString currentText() const override;
    void showLanguageChooser() override;
    QString selectedLanguage() const override;
    void setApplyTemplateVisible(bool visible) override;
    bool applyTemplateChecked() const override;

    QComboBox* itemsCombo = nullptr;
    QLabel* languageLabel = nullptr;
    QComboBox* languageCombo = nullptr;
    QTextEdit* descriptionView = nullptr;
    QCheckBox* applyTemplateCheck = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;

    // The tree of the last setItems: an equal tree keeps the user's choice.
    ExtQVariant items;
    bool languagesFilled = false;
    // Language key -> description shown below the language choice.
    QMap<QString, QString> languageDescriptions;

public slots:
    void itemSelected();
    void languageChanged(int idx);
};

// Makes the configuration views' select dialogs of this class.
void installUniversalSelectDialogFactory();
