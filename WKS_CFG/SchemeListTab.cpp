#include "SchemeListTab.h"

SchemeListTab::SchemeListTab(QWidget* parent)
    : QWidget(parent)
{
}

SchemeListTab::~SchemeListTab() = default;

void SchemeListTab::setFileName(const QString& fileName)
{
    file = fileName;
}
