// The filter row and the preset area of the live tag list.

#include "TagsListWidget.h"

#include <editors/CustomEventsComboBox.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// Builds the controls for filtering the live tags in two pieces, a horizontal filter row and a
// vertical preset column, and keeps the widgets in members that the header's getters hand out.
// Those getters return null until the matching builder has run. A second call would create a
// second set and redirect the members to it, so each builder is meant to run once per panel.
QLayout* TagsListWidget::createFilterRow()
{
    // Created without a parent, so the caller must install the returned layout or delete it. The
    // widgets belong to the panel either way.
    auto* row = new QHBoxLayout();
    m_deviceLabel = new QLabel(tr("Device:"), this);
    m_deviceSelector = new CustomEventsComboBox(this);
    m_devicePattern = new QLineEdit(this);
    m_tagLabel = new QLabel(tr("Tag:"), this);
    m_tagPattern = new QLineEdit(this);
    m_addFilterButton = new QPushButton(QStringLiteral("Add filter"), this);
    row->addWidget(m_deviceLabel);
    row->addWidget(m_deviceSelector);
    row->addWidget(m_devicePattern);
    row->addWidget(m_tagLabel);
    row->addWidget(m_tagPattern);
    row->addWidget(m_addFilterButton);
    // The trailing spacer shares the spare width with the two line edits, so they don't take it
    // all.
    row->addStretch();
    return row;
}

QWidget* TagsListWidget::createPresetArea()
{
    // Parent of all the preset controls: hiding or deleting it takes them along, and the raw
    // member pointers would then dangle.
    m_presetArea = new QWidget(this);
    // Passing the area installs the layout on it at once, unlike the filter row's.
    auto* layout = new QVBoxLayout(m_presetArea);
    m_presetTitle = new QLabel(QStringLiteral("Preset tag filter"), m_presetArea);
    m_applyPresetButton = new QPushButton(QStringLiteral("Apply preset"), m_presetArea);
    m_resetPresetButton = new QPushButton(QStringLiteral("Reset preset"), m_presetArea);
    m_removeFilterButton = new QPushButton(QStringLiteral("Remove filter"), m_presetArea);
    m_savePresetButton = new QPushButton(QStringLiteral("Save preset"), m_presetArea);
    m_loadPresetButton = new QPushButton(QStringLiteral("Load preset"), m_presetArea);
    m_presetNameLabel = new QLabel(m_presetArea);
    // Zero rows, two columns: a row must be inserted before setItem can fill, say, cell (0, 1).
    m_presetTable = new QTableWidget(0, 2, m_presetArea);
    layout->addWidget(m_presetTitle);
    layout->addWidget(m_applyPresetButton);
    layout->addWidget(m_resetPresetButton);
    layout->addWidget(m_removeFilterButton);
    layout->addWidget(m_savePresetButton);
    layout->addWidget(m_loadPresetButton);
    layout->addWidget(m_presetNameLabel);
    layout->addWidget(m_presetTable);
    return m_presetArea;
}

void TagsListWidget::clearFilter() {}

void TagsListWidget::filterPresetAdd() {}

void TagsListWidget::filterPresetRemove() {}

void TagsListWidget::filterPresetSave() {}

void TagsListWidget::filterPresetLoad() {}

void TagsListWidget::filterPresetApply() {}

void TagsListWidget::filterPresetReset() {}

void TagsListWidget::clearFilterMessage() {}

void TagsListWidget::resetPresetTable() {}
