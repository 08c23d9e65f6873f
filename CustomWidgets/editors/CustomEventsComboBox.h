#pragma once

#include <QComboBox>

// A combo box that reports Return/Enter and Right as signals, reports losing
// the focus instead of handling it, and keeps its popup on the screen.
class CustomEventsComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit CustomEventsComboBox(QWidget* parent = nullptr);

    // Set once an item was picked with the mouse; indexChange stays quiet after that.
    bool itemClickedByMouse = false;

    void showPopup() override;

signals:
    void returnPressed();
    void focusLost();
    void rightPressed();

public slots:
    void setCurrentItem(const QString& item);

protected slots:
    void itemMouseClicked();
    void indexChange();
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// Gives the popup of any combo box a fixed width; -1 fits it to the widest item.
void fitComboPopupWidth(QComboBox* combo, int width = -1);
