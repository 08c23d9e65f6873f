#include "UsersTab.h"

UsersTab::UsersTab(QWidget* parent)
    : QWidget(parent)
{
}

UsersTab::~UsersTab() = default;

void UsersTab::setFileName(const QString& fileName)
{
    file = fileName;
}
