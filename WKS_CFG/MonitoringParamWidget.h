#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class ExtQVariant;
class QLineEdit;
class QVBoxLayout;

// One monitored parameter: the name of the tag that carries it in devices
// of the editor's template.
struct MonitoringParam
{
    QString key;   // member key in the documents
    QString title; // translated label
    QString value; // tag name
};

// The template editor of one kind of monitored equipment: the device
// template's name and one tag name per parameter. The records hold the
// values; the line edits show them.
class MonitoringParamWidget : public QWidget
{
    Q_OBJECT

public:
    explicit MonitoringParamWidget(QWidget* parent = nullptr);
    ~MonitoringParamWidget() override;

    // Appends the record (value = the default) and an empty line edit.
    void addParam(const QString& key, const QString& label, const QString& defaultValue);
    // Records from the line edits.
    void collect();
    // map[name] = {_template, one text per parameter}.
    void saveToTree(ExtQVariant& map) const;
    // Records from map[name]; values the member lacks stay, the template
    // text is cleared when it has none.
    void loadFromTree(const ExtQVariant& map);
    // Line edits from the records.
    void showValues();

    QString name;
    QString templateText;
    QVBoxLayout* paramLayout = nullptr;
    QList<MonitoringParam*> params;
    QList<QLineEdit*> edits;
    QLineEdit* templateEdit = nullptr;
};
