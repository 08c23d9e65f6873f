/*
 * Keeps a device template name and one tag name per parameter in records, apart from the line
 * edits that show them. loadFromTree and saveToTree touch only the records, showValues and collect
 * carry them to and from the edits. Nothing here chains the steps: after a load showValues has to
 * follow, and before a save collect has to run. params and edits are parallel lists matched by
 * index, so both must grow together, as addParam does.
 */
#include "MonitoringParamWidget.h"

#include "ExtQVariant.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

const QString TemplateKey = QStringLiteral("_template");

// A label with its editor beside it.
void addRow(QVBoxLayout* layout, QWidget* parent, const QString& label, QLineEdit* edit)
{
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(label, parent));
    row->addWidget(edit);
    layout->addLayout(row);
}

// A member that carries a value of its own (a scalar, not null).
bool holdsValue(const ExtQVariant& node)
{
    return node.kind == ExtQVariant::Scalar && node.scalar.isValid();
}

} // namespace

MonitoringParamWidget::MonitoringParamWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    paramLayout = new QVBoxLayout;
    layout->addLayout(paramLayout);
    layout->addStretch();
    templateEdit = new QLineEdit(this);
    // The page's texts share one translation context.
    addRow(paramLayout, this, QCoreApplication::translate("GlimraConfig", "template:"), templateEdit);
}

MonitoringParamWidget::~MonitoringParamWidget()
{
    // The records are plain heap objects, not Qt children, so they are freed here; the line edits
    // go with their parent widget.
    qDeleteAll(params);
}

// The new edit stays empty until showValues runs. A collect before that would overwrite the
// default with empty text.
void MonitoringParamWidget::addParam(const QString& key, const QString& label, const QString& defaultValue)
{
    auto* param = new MonitoringParam;
    param->key = key;
    param->title = label;
    param->value = defaultValue;
    params.append(param);
    auto* edit = new QLineEdit(this);
    edits.append(edit);
    addRow(paramLayout, this, label, edit);
}

void MonitoringParamWidget::collect()
{
    for (int i = 0; i < params.size(); ++i)
        params[i]->value = edits[i]->text();
    templateText = templateEdit->text();
}

void MonitoringParamWidget::saveToTree(ExtQVariant& map) const
{
    ExtQVariant& node = map[name];
    node[TemplateKey] = ExtQVariant(templateText);
    for (const MonitoringParam* param : params)
        node[param->key] = ExtQVariant(param->value);
}

void MonitoringParamWidget::loadFromTree(const ExtQVariant& map)
{
    const ExtQVariant& node = map.value(name);
    templateText = node.value(TemplateKey).scalarText();
    for (MonitoringParam* param : params) {
        const ExtQVariant& value = node.value(param->key);
        // A null or non-scalar member counts as missing and leaves the record as it was: the
        // default, or the value of an earlier load.
        if (holdsValue(value))
            param->value = value.scalar.toString();
    }
}

void MonitoringParamWidget::showValues()
{
    templateEdit->setText(templateText);
    for (int i = 0; i < params.size(); ++i)
        edits[i]->setText(params[i]->value);
}
