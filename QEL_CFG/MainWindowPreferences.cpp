/*
 * Shows a modal dialog filled from the present settings and, once accepted, stores the answers and
 * applies those that can take effect at once. Debug redirect is the exception: it is only stored,
 * and a changed value brings up a restart notice. Cancelling returns before any setting or flag is
 * touched.
 */
#include "MainWindowQEL.h"

#include <DeviceTableView.h>
#include <ParamsView.h>
#include <definitions/TreeItemConfigField.h>
#include <ProcessFlags.h>
#include <views/UserPrompts.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

// The preferences dialog.

void MainWindowQEL::showParameters()
{
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("parametersDialog"));
    dialog.setMinimumWidth(420);
    dialog.setWindowTitle(tr("Parameters"));

    const QString redirectKey = QStringLiteral("debugRedirect");
    auto* redirect = new QCheckBox(tr("Use debug redirect (restart needed)"), &dialog);
    redirect->setObjectName(QStringLiteral("debugRedirect"));
    // The old value is kept for the comparison at the end. The handler is chosen once, in the
    // window's constructor, so a change made here has no effect on the running process.
    const bool redirectBefore = m_settings->value(redirectKey, false).toBool();
    redirect->setChecked(redirectBefore);

    auto* hex = new QCheckBox(tr("Hex addresses"), &dialog);
    hex->setObjectName(QStringLiteral("hexEnabled"));
    hex->setChecked(hexEnabled);

    auto* onlyLocal = new QCheckBox(tr("File transfer only local"), &dialog);
    onlyLocal->setObjectName(QStringLiteral("ftpOnlyLocal"));
    onlyLocal->setChecked(ftpOnlyLocal);

    auto* theme = new QComboBox(&dialog);
    theme->setObjectName(QStringLiteral("theme"));
    theme->addItem(QStringLiteral("Light"), QStringLiteral("light"));
    theme->addItem(QStringLiteral("Dark"), QStringLiteral("dark"));
    // findData() returns -1 for a theme that is not in the list, and qMax() turns that into 0, the
    // Light entry. Accepting the dialog then replaces the unknown theme with "light".
    theme->setCurrentIndex(qMax(0, theme->findData(m_theme)));

    auto* form = new QFormLayout;
    form->addRow(redirect);
    form->addRow(hex);
    form->addRow(onlyLocal);
    // "Theme" has no Russian form in the translation module.
    form->addRow(tr("Theme"), theme);

    auto* ok = new QPushButton(tr("Ok"), &dialog);
    ok->setObjectName(QStringLiteral("ok"));
    auto* cancel = new QPushButton(tr("Cancel"), &dialog);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addLayout(buttons);

    if (dialog.exec() != QDialog::Accepted)
        return;

    m_settings->setValue(redirectKey, redirect->isChecked());

    // The comparison must come before the assignment, or the change would be lost and the views
    // below would keep the old number format.
    const bool hexChanged = hexEnabled != hex->isChecked();
    hexEnabled = hex->isChecked();
    ftpOnlyLocal = onlyLocal->isChecked();

    const QString chosenTheme = theme->currentData().toString();
    if (chosenTheme != m_theme) {
        applyTheme(chosenTheme);
        m_settings->setValue(QStringLiteral("theme"), chosenTheme);
    }
    // The two settings are written at once, not at close.
    m_settings->sync();

    // Numbers of the shown node change their form at once.
    if (hexChanged) {
        // Item views paint their cells on the viewport, so that is the widget to refresh. The
        // models are not touched; only the drawing of the numbers differs.
        if (m_paramsView)
            m_paramsView->viewport()->update();
        for (DeviceTableView* view : qAsConst(m_tableViews)) {
            if (view)
                view->viewport()->update();
        }
    }

    if (redirect->isChecked() != redirectBefore)
        UserPrompts::warning(this, tr("Warning"), tr("Need restart to apply changes."));
}
