/*
 * Colours a check box through style sheets as its connection changes and passes each toggle on; a
 * report only swaps the colour, so it never raises another toggle.
 */
#include "ConnectCheckBox.h"

const char *ConnectCheckBox::pendingStyle() { return "QWidget {color: #AD7300; }"; }
const char *ConnectCheckBox::connectedStyle() { return "QWidget {color: darkgreen; }"; }
const char *ConnectCheckBox::disconnectedStyle() { return "QWidget {color: darkred; }"; }

ConnectCheckBox::ConnectCheckBox(const QString &text, QWidget *parent)
    : QCheckBox(text, parent)
{
    // Amber first, so a report the owner gives while handling the request wins.
    connect(this, &QCheckBox::toggled, this, &ConnectCheckBox::checkboxChanged);
    // Qt runs slots in the order they were connected, so receivers of changeConnection start with
    // amber already set.
    connect(this, &QCheckBox::toggled, this, &ConnectCheckBox::changeConnection);
}

void ConnectCheckBox::connectionState(bool state)
{
    setStyleSheet(QString::fromLatin1(state ? connectedStyle() : disconnectedStyle()));
}

void ConnectCheckBox::checkboxChanged(bool)
{
    setStyleSheet(QString::fromLatin1(pendingStyle()));
}
