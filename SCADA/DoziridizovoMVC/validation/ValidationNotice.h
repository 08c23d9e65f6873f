#pragma once

#include <QList>
#include <QString>

// One finding of a validation pass as the notification list shows it: what
// is wrong and where (item id path or table path, row key, field or column).
class ValidationNotice
{
public:
    explicit ValidationNotice(const QString& text = QString()) : text(text) {}

    ValidationNotice& setNode(const QString& value)
    {
        node = value;
        return *this;
    }
    ValidationNotice& setSubobject(const QString& value)
    {
        subobject = value;
        return *this;
    }
    ValidationNotice& setParam(const QString& value)
    {
        param = value;
        return *this;
    }
    ValidationNotice& setLevel(int value)
    {
        level = value;
        return *this;
    }

    QString text;
    QString node;
    QString subobject;
    QString param;
    int level = 3; // 0 information, 1 question, 2 warning, 3 error
};

using ValidationNotices = QList<ValidationNotice>;
