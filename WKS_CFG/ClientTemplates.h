#pragma once

#include <QString>
#include <QStringList>

class QSettings;
class QVariant;

// The settings templates of new clients in ":/WKS_CFG/settings/".
namespace ClientTemplates {

// The template ids (file names less ".ini"), sorted ignoring case.
QStringList names();

// The template of the id as UTF-8 text with the database login filled in
// from settings ("Templates/dbUser", "Templates/dbPassword"; null gives the
// defaults); empty when the id names no template.
QString text(const QString& id, const QSettings* settings);

// A settings value as the ini file wrote it: an unquoted value with commas
// reads as a list, which is joined again.
QString settingText(const QVariant& value);

} // namespace ClientTemplates
