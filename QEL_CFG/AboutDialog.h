#pragma once

class QDialog;
class QWidget;

// The About dialog of the main window (title, version, newest build stamp),
// built but not shown; the caller owns it.
QDialog* createAboutDialog(QWidget* parent);
