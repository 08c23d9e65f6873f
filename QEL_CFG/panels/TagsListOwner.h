#pragma once

class MessageListModel;
class QString;
class TagListModel;

// What a protocol data buffer needs of the live tag list that owns it: the
// two models of the bound controller, the report of a changed row and the
// load labels that the tag buffers keep up to date.
class TagsListOwner
{
public:
    virtual ~TagsListOwner() = default;

    // Null while the list is bound to no controller.
    virtual TagListModel* tagListModel() const = 0;
    virtual MessageListModel* messageListModel() const = 0;

    // A flushed row changed a type, quality, time or value cell.
    virtual void valueChanged(int row, int kind) = 0;

    virtual void setLoadLabel(const QString& text, const QString& styleSheet) = 0;
    virtual void setUpdateLabel(const QString& text) = 0;
    // The tag table view repaints its viewport.
    virtual void repaintTagView() = 0;
};
