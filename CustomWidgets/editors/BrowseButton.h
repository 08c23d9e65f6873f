#pragma once

class QLineEdit;
class QPushButton;

// Puts a small "..." button inside the right end of a line edit.
QPushButton* addBrowseButton(QLineEdit* edit);
