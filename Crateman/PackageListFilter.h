#pragma once

#include <ExtQVariant.h>

#include <QSortFilterProxyModel>

class DeviceTable;
class DeviceTableRow;

// Process-wide: set at start-up by the DEBUG setting; the package filter
// then shows every row. Nothing clears it.
extern bool debugMode;

// Shows the packages whose "is_visible" cell converts to the integer 1
// (every package in debug mode).
class PackageListFilter : public QSortFilterProxyModel
{
public:
    explicit PackageListFilter(QObject* parent = nullptr);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

// The one visibility test of the package list: the cell "is_visible"
// converts to the integer 1 (a boolean true, the number 1 or the text "1").
bool isPackageVisible(const DeviceTableRow& row);
// A package in use: visible, "_use" true and of type 0.
bool isPackageInUse(const DeviceTableRow& row);

// Package name to title over the packages in use, in table order; a later
// row with the same name replaces the title and keeps the key's place.
ExtQVariant collectPackageTitles(const DeviceTable& table);
// "<os>-<arch>" to the list of the names of the packages in use there.
ExtQVariant collectPackageNames(const DeviceTable& table);
