#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class ExtQVariant;
class QCheckBox;
class QVBoxLayout;

// One module of the Glimra viewer.
struct EnabledModule
{
    QString key;     // module key in the documents
    QString caption; // translated check box text
    bool enabled = false;
};

// The viewer's modules as check boxes. The records hold the flags; the
// check boxes show them.
class EnabledModules : public QWidget
{
public:
    explicit EnabledModules(QWidget* parent = nullptr);
    ~EnabledModules() override;

    // Appends the record (disabled) and its check box.
    void addModule(const QString& key, const QString& caption);
    // Records from the check boxes.
    void collect();
    // map[key] = one bool per module, in module order.
    void saveToTree(ExtQVariant& map) const;
    // Flags from map[key] when that is a map; modules it does not name stay.
    void loadFromTree(const ExtQVariant& map);
    // Check boxes from the records.
    void showValues();
    // document[key] = the keys of the enabled modules, null when none is.
    void exportToTree(ExtQVariant& document) const;

    QVBoxLayout* checkLayout = nullptr;
    QList<EnabledModule*> modules;
    QList<QCheckBox*> checkBoxes;
    QString key = QStringLiteral("enabledModules");
};
