#pragma once

#include "ExpressionDialog.h"

#include <QString>

class QTabWidget;
class QWidget;

namespace PLCGraphical {
class PLCGraphicalEditor;
}

// The script editor window with the graphical languages: once they are
// enabled, the text area becomes tab 0 ("st") of a language tab widget and a
// graphical editor each follows for "lad", "fbd" and "cfc" (tabs 1 to 3).
// Text and diagrams are not converted into each other.
class ExtendedExpressionDialog : public ExpressionDialog
{
    Q_OBJECT

public:
    explicit ExtendedExpressionDialog(bool modal, QWidget* parent = nullptr);
    ~ExtendedExpressionDialog() override;

    void setGraphicalEnabled(bool on);
    void setLanguage(const QString& name);
    // Structured Text of the current graphical tab, else the last one kept.
    QString currentGraphicalCode() const;

    // Whether the conversion notice came up in this process (all windows).
    static bool conversionNoticeShown();

    QTabWidget* languageTabs = nullptr;
    QWidget* textPage = nullptr;
    PLCGraphical::PLCGraphicalEditor* ladEditor = nullptr;
    PLCGraphical::PLCGraphicalEditor* fbdEditor = nullptr;
    PLCGraphical::PLCGraphicalEditor* cfcEditor = nullptr;
    QString language = QStringLiteral("st");
    QString graphicalCode;
    bool graphicalEnabled = false;
    bool updatingCode = false;

signals:
    void languageChanged(QString language);

public slots:
    void onTabChanged(int index);
    void onGraphicalProgramChanged();
    void onTextProgramChanged();

private:
    void createLanguageTabs();
    void updateTabs();
    void showConversionNotice(const QString& text);
    PLCGraphical::PLCGraphicalEditor* editorAt(int index) const;
};
