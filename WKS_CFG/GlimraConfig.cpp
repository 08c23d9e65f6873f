/*
 * Builds the settings page from static text tables: a tab with a MonitoringParamWidget per editor
 * and, below the tabs, the module check boxes. Loading fills the records from the tree and then
 * shows them; saving and exporting first collect the widgets' values into the records, which is
 * why neither method is const. The export pairs editors and devices by template name and replaces
 * tag names with tag numbers. User input on the page leaves it through the one signal edited().
 */
#include "GlimraConfig.h"

#include "EnabledModules.h"
#include "ExtQVariant.h"
#include "MonitoringParamWidget.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

struct ParamText
{
    // Names the field of an exported device entry, beside "title"; a key "title" would overwrite
    // the device's own title there.
    const char* key;
    const char* label; // the default value is the label without spaces
};

struct EditorText
{
    // Also the key of the editor's device list under "monitoring" in the exported document.
    const char* name;
    const char* caption;
    QList<ParamText> params;
};

struct ModuleText
{
    const char* key;
    const char* caption;
};

const QList<EditorText>& editorTexts()
{
    // Built on the first call and kept until the program ends, so references into it stay valid.
    // QT_TRANSLATE_NOOP only marks the texts; the constructor translates them with tr, whose
    // context is the class name, so the context given here must stay "GlimraConfig".
    static const QList<EditorText> editors = {
        {"switch", QT_TRANSLATE_NOOP("GlimraConfig", "Monitoring - switch"),
         {{"alarm", QT_TRANSLATE_NOOP("GlimraConfig", "Alarm")},
          {"warning", QT_TRANSLATE_NOOP("GlimraConfig", "Warning")},
          {"state", QT_TRANSLATE_NOOP("GlimraConfig", "State")},
          {"damage", QT_TRANSLATE_NOOP("GlimraConfig", "Damage")},
          {"health", QT_TRANSLATE_NOOP("GlimraConfig", "Health")}}},
        {"trans", QT_TRANSLATE_NOOP("GlimraConfig", "Monitoring - trans"),
         {{"alarmP", QT_TRANSLATE_NOOP("GlimraConfig", "Alarm Power")},
          {"warningP", QT_TRANSLATE_NOOP("GlimraConfig", "Warning Power")},
          {"alarmV", QT_TRANSLATE_NOOP("GlimraConfig", "Alarm Voltage")},
          {"warningV", QT_TRANSLATE_NOOP("GlimraConfig", "Warning Voltage")},
          {"voltage", QT_TRANSLATE_NOOP("GlimraConfig", "Voltage")},
          {"power", QT_TRANSLATE_NOOP("GlimraConfig", "Power")},
          {"temp", QT_TRANSLATE_NOOP("GlimraConfig", "Temperature")}}},
        {"wire", QT_TRANSLATE_NOOP("GlimraConfig", "Monitoring - wire"),
         {{"alarm", QT_TRANSLATE_NOOP("GlimraConfig", "Alarm")},
          {"warning", QT_TRANSLATE_NOOP("GlimraConfig", "Warning")},
          {"voltage", QT_TRANSLATE_NOOP("GlimraConfig", "Voltage")}}},
    };
    return editors;
}

// The order here is the order of the check boxes and of the keys in the saved and exported
// modules.
const ModuleText ModuleTexts[] = {
    {"currentTI", QT_TRANSLATE_NOOP("GlimraConfig", "Current TI")},
    {"currentTS", QT_TRANSLATE_NOOP("GlimraConfig", "Current TS")},
    {"currentMessage", QT_TRANSLATE_NOOP("GlimraConfig", "Current Messages")},
    {"logMessage", QT_TRANSLATE_NOOP("GlimraConfig", "Recent Message log")},
    {"archiveMessage", QT_TRANSLATE_NOOP("GlimraConfig", "Archive message")},
    {"archiveTI", QT_TRANSLATE_NOOP("GlimraConfig", "Archive TI")},
    {"archiveTS", QT_TRANSLATE_NOOP("GlimraConfig", "Archive TS")},
    {"graph", QT_TRANSLATE_NOOP("GlimraConfig", "TI graphics")},
    {"slice", QT_TRANSLATE_NOOP("GlimraConfig", "TI slices")},
    {"reports", QT_TRANSLATE_NOOP("GlimraConfig", "TI reports")},
    {"integral", QT_TRANSLATE_NOOP("GlimraConfig", "TI integral reports")},
    {"oscDB", QT_TRANSLATE_NOOP("GlimraConfig", "View OSC from DB")},
    {"oscREF", QT_TRANSLATE_NOOP("GlimraConfig", "View OSC REF archive")},
    {"monitoring", QT_TRANSLATE_NOOP("GlimraConfig", "Monitoring")},
    {"journal", QT_TRANSLATE_NOOP("GlimraConfig", "Journal")},
};

} // namespace

GlimraConfig::GlimraConfig(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    tabs = new QTabWidget(this);
    layout->addWidget(tabs);

    for (const EditorText& editor : editorTexts()) {
        auto* widget = new MonitoringParamWidget(this);
        widget->name = QLatin1String(editor.name);
        for (const ParamText& param : editor.params) {
            // The default is taken from the untranslated label, so "Alarm Power" gives
            // "AlarmPower" whatever the language of the caption. The label is const and remove
            // works in place, hence the copy.
            const QString label = QLatin1String(param.label);
            widget->addParam(QLatin1String(param.key), tr(param.label),
                             QString(label).remove(QLatin1Char(' ')));
        }
        // Other pages may be added to the same tab widget, so this list, not the tabs, tells which
        // pages are template editors.
        monitoringWidgets.append(widget);
        tabs->addTab(widget, tr(editor.caption));
        // textEdited, unlike textChanged, comes from the user only.
        connect(widget->templateEdit, &QLineEdit::textEdited, this, &GlimraConfig::edited);
        for (QLineEdit* edit : widget->edits)
            connect(edit, &QLineEdit::textEdited, this, &GlimraConfig::edited);
    }

    modules = new EnabledModules(this);
    for (const ModuleText& module : ModuleTexts)
        modules->addModule(QLatin1String(module.key), tr(module.caption));
    layout->addWidget(modules);
    // clicked, unlike toggled, is not raised by setChecked.
    for (QCheckBox* box : modules->checkBoxes)
        connect(box, &QCheckBox::clicked, this, &GlimraConfig::edited);
}

GlimraConfig::~GlimraConfig() = default;

void GlimraConfig::loadFromTree(const ExtQVariant& glimra)
{
    // Filling the widgets does not raise edited(), because the signals connected in the
    // constructor follow user input alone. A load therefore does not look like an edit.
    for (MonitoringParamWidget* widget : monitoringWidgets) {
        widget->loadFromTree(glimra);
        widget->showValues();
    }
    modules->loadFromTree(glimra);
    modules->showValues();
}

void GlimraConfig::saveToTree(ExtQVariant& glimra)
{
    // Without collect the tree would get the values of the last load or collect, not what the page
    // shows now.
    modules->collect();
    modules->saveToTree(glimra);
    for (MonitoringParamWidget* widget : monitoringWidgets) {
        widget->collect();
        widget->saveToTree(glimra);
    }
}

void GlimraConfig::exportToTree(ExtQVariant& document, const QList<MonitoringDevice>& devices)
{
    ExtQVariant& monitoring = document[QStringLiteral("monitoring")];
    for (MonitoringParamWidget* widget : monitoringWidgets) {
        widget->collect();
        // Stays null when no device has the editor's template.
        ExtQVariant& node = monitoring[widget->name];
        for (const MonitoringDevice& device : devices) {
            // The names must agree exactly, case included. One device can appear under several
            // editors when these name the same template.
            if (device.templateName != widget->templateText)
                continue;
            ExtQVariant entry;
            entry[QStringLiteral("title")] = ExtQVariant(device.title);
            // The value of a param is a tag name, which is looked up in the device's tags. With
            // the default "Alarm" for the key "alarm" and the tags {Alarm: 17}, the entry gets
            // alarm: 17, while "warning", whose tag "Warning" is absent, gets -1.
            for (const MonitoringParam* param : widget->params)
                entry[param->key] = ExtQVariant(device.tags.value(param->value, -1));
            node.append(entry);
        }
    }
    modules->collect();
    modules->exportToTree(document);
}
