#pragma once

#include "PushedRecords.h"

#include <QObject>
#include <QString>

#include <vector>

class DataInterface;
class ScriptVariant;

// The tag source of the live panels: connects to a runtime server, writes its
// tag values into a receiver's rows, converts typed-in values and writes tags
// back. Implemented over gRPC and over CORBA.
class TagProtocolBase : public QObject
{
    Q_OBJECT

public:
    explicit TagProtocolBase(QObject* parent = nullptr);
    ~TagProtocolBase() override;

    virtual void setDataInterface(DataInterface* receiver) = 0;
    virtual bool isConnected() = 0;
    // Converts a typed-in text for the row type of `unique`; sends nothing.
    // False, `out` untouched, when there is no such row or the text does not
    // fit the row's type.
    virtual bool setValue(int unique, const QString& text, ScriptVariant& out) = 0;
    virtual void setRandomTags(const std::vector<Velmar::TTag>& tags) = 0;
    virtual void setTags(const std::vector<Velmar::TTag>& tags) = 0;

signals:
    void connectionState(bool state);
    void changeVelmarVersionSig(QString ver);

public slots:
    // Slots, so a queued call from another thread reaches a source that
    // lives on a worker thread.
    virtual void connectSocket(QString ip) = 0;
    virtual void disconnectSockets() = 0;
};

// Conversion of a typed-in text by a row type name, shared by the tag
// sources. Refused leaves `out` untouched: text that is not a number of the
// type, a number outside the range of the value's kind, a bool other than
// true/false/1/0 (any case, blanks around ignored), an empty type (the row
// has had no update yet). A type name outside the table is left to the
// source.
enum class TypedText { Converted, Refused, OtherType };
TypedText convertTypedText(const QString& type, const QString& text, ScriptVariant& out);
