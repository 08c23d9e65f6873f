#include "TableTab.h"

TableTab::TableTab(const QString& name, const QStringList& keyColumns, QWidget* parent)
    : QWidget(parent)
{
}

TableTab::~TableTab() = default;

void TableTab::loadTableDefinition(const QString& name, const QStringList& keyColumns) {}
void TableTab::resetModel() {}
void TableTab::revalidate() {}
void TableTab::setReadOnlyFrom(int column) {}
