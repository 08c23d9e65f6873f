#pragma once

#include <QDialog>

class SortableListBoxInput;

// The check-list window of the multi-value inputs: one form row with the
// list, then Ok and Cancel. The caller gives the button texts, translated
// in its own context.
class ChoiceDialog : public QDialog
{
public:
    ChoiceDialog(const QString& label, const QString& title, const QString& okText, const QString& cancelText);

    SortableListBoxInput* list = nullptr;
};

// The line and "..." button of a multi-value input.
class CustomEventsLineEdit;
class QPushButton;
void buildMultiInputRow(QWidget* owner, CustomEventsLineEdit*& line, QPushButton*& button);
