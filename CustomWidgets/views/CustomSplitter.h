#pragma once

#include <QSplitter>
#include <QVariant>

// A splitter whose handles (for panes added with addWidget) carry a grip of
// three short lines in a light or dark look, and whose sizes round-trip
// through a settings value. No Q_OBJECT: nothing here needs a meta-object.
class CustomSplitter : public QSplitter
{
public:
    explicit CustomSplitter(QWidget* parent = nullptr, bool highlightHandle = false);

    // Hides QSplitter::addWidget so that the handle in front of the pane gets its grip.
    void addWidget(QWidget* widget);

    void restoreSizes(const QVariant& v);
    QVariant saveSizes() const;

private:
    void decorateHandle(QSplitterHandle* handle);
    bool isDarkLook(const QWidget* handle) const;

    bool highlightHandle = false;
};
