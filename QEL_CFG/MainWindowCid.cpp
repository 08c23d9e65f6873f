/*
 * Turns the contents of an SCL file into a device template, and writes the SCL file of the
 * configured IEC 61850 server. Import runs from a file choice through the CID dialog, which
 * returns tags and reports, to CidTemplateImport, which applies them to the selected template or
 * to a newly inserted one. Export looks up the controller and its server in the configuration tree
 * and saves the text that CidExport builds from them.
 */
#include "CidExport.h"
#include "CidTemplateImport.h"
#include "MainWindowQEL.h"

#include <CIDDataDlg.h>
#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/TreeModelConfiguration.h>
#include <models/TreeModelTemplates.h>
#include <views/TreeViewTemplates.h>
#include <views/UserPrompts.h>

#include <QFileInfo>
#include <QSaveFile>
#include <QtDebug>

// The CID commands: device templates from an SCL file, and the SCL file of
// the configurator's own IEC 61850 server.

CIDDataDlg* MainWindowQEL::cidDialog()
{
    // Created on first use and then kept, with the window as its parent. As the same dialog serves
    // each import, importCIDFile() sets its update state and report list again before loading a
    // file.
    if (!m_cidDialog)
        m_cidDialog = new CIDDataDlg(this);
    return m_cidDialog;
}

void MainWindowQEL::importCIDFile()
{
    UserPrompts::FileChoice choice;
    choice.parent = this;
    choice.title = tr("Open CID File");
    choice.filter = tr("CID file (*.CID *.IID)");
    const QString path = UserPrompts::fileName(choice);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;

    // Null when the current item is no template that can be updated; the dialog then offers no
    // update, and a new template is made.
    ConfigurationItem* candidate =
        m_templatesView ? CidTemplateImport::templateCandidate(m_templatesView->currentItem()) : nullptr;

    CIDDataDlg* dialog = cidDialog();
    dialog->setUpdateEnabled(candidate != nullptr);
    dialog->setExistingReports(CidTemplateImport::existingReports(candidate));
    if (dialog->loadFile(path) != QDialog::Accepted)
        return;

    ConfigurationItem* target = dialog->updateMode ? candidate : nullptr;
    const QList<CIDTagInfo> tags = dialog->selectedTags();
    // Tested before anything is inserted, so an empty selection leaves no blank template behind.
    if (!CidTemplateImport::hasTags(tags))
        return;
    const QStringList reports = dialog->selectedReports();

    if (!target) {
        TreeModelTemplates* templates = m_manager->templatesModel();
        ConfigurationItem* top = templates ? templates->baseItem() : nullptr;
        ConfigurationItem* protocol = top ? top->findChild(QStringLiteral("IEC61850_m")) : nullptr;
        if (!protocol || !m_templatesView) {
            qWarning() << "protocol==NULL";
            return;
        }
        // insertDevice() takes no parent, so the protocol node is made current first.
        m_templatesView->doHighlight(QStringLiteral("/IEC61850_m"), QString(), QString());
        target = m_templatesView->insertDevice();
        if (!target) {
            qWarning() << "device==nullptr";
            return;
        }
        // baseName() stops at the first dot: "relay.v2.cid" gives "relay" for the title and as the
        // source of the id.
        const QString base = QFileInfo(path).baseName();
        const QString id = CidTemplateImport::templateId(base);
        // A second template under the same id would overwrite the first's
        // file on saving: the new one keeps the id the insertion gave it.
        if (!id.isEmpty() && !CidTemplateImport::idTaken(target, id))
            target->setValue(QStringLiteral("id"), id);
        target->setValue(QStringLiteral("title"), base);
    }

    CidTemplateImport::apply(target, tags, reports);
    // The view needs no test here: a candidate is only found through it, and the insertion branch
    // returns without it. The id is read from the target because the insertion's own id may have
    // been kept.
    m_templatesView->doHighlight(QStringLiteral("/IEC61850_m/") + target->id(), QString(), QString());
}

void MainWindowQEL::exportCIDFile()
{
    UserPrompts::FileChoice choice;
    choice.parent = this;
    choice.save = true;
    choice.title = tr("Save CID File");
    choice.filter = tr("CID file (*.CID *.IID)");
    const QString path = UserPrompts::fileName(choice);
    if (path.isEmpty())
        return;

    // Checked before the file is touched, so a refused export keeps it.
    ConfigurationItem* top = m_manager->configurationModel() ? m_manager->configurationModel()->baseItem() : nullptr;
    ConfigurationItem* controller = CidExport::findController(top);
    if (!controller) {
        UserPrompts::warning(this, QString(), tr("PLC item not found."));
        return;
    }
    ConfigurationItem* server = CidExport::findServer(controller);
    if (!server) {
        UserPrompts::warning(this, QString(), tr("IEC61850_s item not found."));
        return;
    }

    // QSaveFile writes to a temporary file, and commit() puts that in place of the chosen one;
    // until then an existing file keeps its content.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(CidExport::document(controller, server));
    file.commit();
}
