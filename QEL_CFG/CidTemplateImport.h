#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct CIDTagInfo;
class ConfigurationItem;

// Filling an IEC 61850 master device template from the data attributes and
// reports picked in the CID import dialog. The main window asks for the file,
// runs the dialog and creates the template; the rest is here.
namespace CidTemplateImport {

// The tag type of an SCL basic type (compared in lower case); empty when the
// type has none and the attribute is not imported.
QString tagType(const QString& sclType);
// The template id for a file's base name: the name itself, "tpl_" + name, or
// empty when neither is a valid id.
QString templateId(const QString& baseName);
// The dictionary name of a report: "/" and "$" become "_".
QString reportKey(const QString& report);
// False when the picks hold nothing but the closing LINK record.
bool hasTags(const QList<CIDTagInfo>& tags);
// The item when it is an IEC 61850 master device template, else null.
ConfigurationItem* templateCandidate(ConfigurationItem* item);
// The "report_id" texts of the template's dictionary rows, in row order.
QStringList existingReports(const ConfigurationItem* tpl);
// True when a sibling of the template other than itself has the id (case
// ignored: ids are file names).
bool idTaken(const ConfigurationItem* tpl, const QString& id);
// Writes one master row per importable attribute and one dictionary row per
// report, and removes the rows the picks no longer hold.
void apply(ConfigurationItem* tpl, const QList<CIDTagInfo>& tags, const QStringList& reports);

} // namespace CidTemplateImport
