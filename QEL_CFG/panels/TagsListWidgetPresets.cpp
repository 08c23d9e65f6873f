// The filter row and the preset area of the live tag list.

#include "TagsListWidget.h"

#include "CustomProxy.h"
#include "DocumentSave.h"
#include "TagFilterPresetFile.h"

#include "models/MessageListModel.h"
#include "models/TagListModel.h"
#include "views/UserPrompts.h"

#include <editors/CustomEventsComboBox.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QFrame* presetSunkenLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QHBoxLayout* presetButtonRow(QPushButton* first, QPushButton* second = nullptr)
{
    auto* row = new QHBoxLayout();
    row->addWidget(first);
    if (second)
        row->addWidget(second);
    return row;
}

// The chosen preset file, empty when none.
QString askPresetFile(QWidget* parent, bool save)
{
    UserPrompts::FileChoice choice;
    choice.parent = parent;
    choice.save = save;
    choice.title = save ? QStringLiteral("Save preset") : QStringLiteral("Load preset");
    choice.filter = QStringLiteral("*.yaml");
    return UserPrompts::fileName(choice);
}

QString presetCellText(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

QLayout* TagsListWidget::createFilterRow()
{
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
    row->addStretch();

    connect(m_addFilterButton, &QPushButton::clicked, this, &TagsListWidget::filterPresetAdd);
    // Return in either pattern field adds the pair as the button does.
    connect(m_devicePattern, &QLineEdit::returnPressed, this, &TagsListWidget::filterPresetAdd);
    connect(m_tagPattern, &QLineEdit::returnPressed, this, &TagsListWidget::filterPresetAdd);
    return row;
}

QWidget* TagsListWidget::createPresetArea()
{
    m_presetArea = new QWidget(this);
    auto* layout = new QVBoxLayout(m_presetArea);
    m_presetTitle = new QLabel(QStringLiteral("Preset tag filter"), m_presetArea);
    m_applyPresetButton = new QPushButton(QStringLiteral("Apply preset"), m_presetArea);
    m_resetPresetButton = new QPushButton(QStringLiteral("Reset preset"), m_presetArea);
    m_removeFilterButton = new QPushButton(QStringLiteral("Remove filter"), m_presetArea);
    m_savePresetButton = new QPushButton(QStringLiteral("Save preset"), m_presetArea);
    m_loadPresetButton = new QPushButton(QStringLiteral("Load preset"), m_presetArea);
    m_presetNameLabel = new QLabel(m_presetArea);
    QFont nameFont = m_presetNameLabel->font();
    nameFont.setPointSize(12);
    m_presetNameLabel->setFont(nameFont);
    m_presetNameLabel->setAlignment(Qt::AlignCenter);
    m_presetTable = new QTableWidget(0, 2, m_presetArea);
    m_presetTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    resetPresetTable();

    auto* commands = new QVBoxLayout();
    commands->addLayout(presetButtonRow(m_applyPresetButton, m_resetPresetButton));
    commands->addWidget(presetSunkenLine(m_presetArea));
    commands->addLayout(presetButtonRow(m_removeFilterButton));
    commands->addLayout(presetButtonRow(m_savePresetButton, m_loadPresetButton));
    commands->addWidget(presetSunkenLine(m_presetArea));
    commands->addWidget(m_presetNameLabel);
    layout->addWidget(m_presetTitle);
    layout->addLayout(commands);
    layout->addWidget(m_presetTable);

    connect(m_removeFilterButton, &QPushButton::clicked, this, &TagsListWidget::filterPresetRemove);
    connect(m_savePresetButton, &QPushButton::clicked, this, &TagsListWidget::filterPresetSave);
    connect(m_loadPresetButton, &QPushButton::clicked, this, &TagsListWidget::filterPresetLoad);
    connect(m_applyPresetButton, &QPushButton::clicked, this, &TagsListWidget::filterPresetApply);
    connect(m_resetPresetButton, &QPushButton::clicked, this, &TagsListWidget::filterPresetReset);
    return m_presetArea;
}

void TagsListWidget::clearFilter()
{
    m_tagProxy->clearFilters();
    if (m_tagModel)
        m_tagModel->allDataChanged();
}

void TagsListWidget::filterPresetAdd()
{
    QString device = m_devicePattern->text();
    if (device.isEmpty())
        device = m_deviceSelector->currentText();
    if (device.isEmpty())
        device = QStringLiteral("*");
    QString tag = m_tagPattern->text();
    if (tag.isEmpty())
        tag = QStringLiteral("*");
    const int row = m_presetTable->rowCount();
    m_presetTable->insertRow(row);
    m_presetTable->setItem(row, 0, new QTableWidgetItem(device));
    m_presetTable->setItem(row, 1, new QTableWidgetItem(tag));
}

void TagsListWidget::filterPresetRemove()
{
    const int row = m_presetTable->currentRow();
    if (m_presetTable->rowCount() > 0 && row >= 0)
        m_presetTable->removeRow(row);
}

void TagsListWidget::filterPresetSave()
{
    const QString path = askPresetFile(this, true);
    if (path.isEmpty()) {
        m_presetNameLabel->clear();
        return;
    }
    TagFilterPresets presets;
    for (int row = 0; row < m_presetTable->rowCount(); ++row)
        presets.append({presetCellText(m_presetTable, row, 0), presetCellText(m_presetTable, row, 1)});
    // Written beside the target and renamed over it: a failed write keeps
    // the old file, and the label does not name a preset that is not there.
    QString error;
    if (!saveBytesReplacing(writeTagFilterPresets(presets), path, &error)) {
        qDebug().noquote() << "TagsListWidget::filterPresetSave() - cannot write" << path << ":" << error;
        return;
    }
    m_presetNameLabel->setText(QFileInfo(path).fileName());
}

void TagsListWidget::filterPresetLoad()
{
    const QString path = askPresetFile(this, false);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "TagsListWidget::filterPresetLoad() - cannot open" << path << ":" << file.errorString();
        return;
    }
    bool ok = false;
    const TagFilterPresets presets = readTagFilterPresets(file.readAll(), &ok);
    if (!ok) {
        qDebug().noquote() << "TagsListWidget::filterPresetLoad() - not a preset list:" << path;
        return;
    }
    resetPresetTable();
    m_presetTable->setRowCount(presets.size());
    for (int row = 0; row < presets.size(); ++row) {
        m_presetTable->setItem(row, 0, new QTableWidgetItem(presets[row].device));
        m_presetTable->setItem(row, 1, new QTableWidgetItem(presets[row].tag));
    }
    m_presetNameLabel->setText(QFileInfo(path).fileName());
}

void TagsListWidget::filterPresetApply()
{
    for (int row = 0; row < m_presetTable->rowCount(); ++row)
        m_tagProxy->addFilter(presetCellText(m_presetTable, row, 0), presetCellText(m_presetTable, row, 1));
    if (m_tagModel)
        m_tagModel->allDataChanged();
}

void TagsListWidget::filterPresetReset()
{
    clearFilter();
}

void TagsListWidget::clearFilterMessage()
{
    m_messageProxy->addFilter(QString(), QString());
    if (m_messageModel)
        m_messageModel->resetModel();
}

void TagsListWidget::resetPresetTable()
{
    m_presetTable->setRowCount(0);
    m_presetTable->setHorizontalHeaderLabels({QStringLiteral("device"), QStringLiteral("tag")});
}
