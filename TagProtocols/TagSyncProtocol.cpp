/*
 * Connects a receiver's rows to a CORBA tag server: pushed tags are turned into texts and put into
 * the rows, and tags to be written are converted to CORBA records and sent through the server's
 * accessor. connectSocket registers the connection callbacks with the process-wide manager,
 * onConnect then subscribes onNewTags to the pushes, and the destructor drops all three handles.
 * Rows are looked up by unique and touched only under the receiver's mutex. setDataInterface has
 * to come before connectSocket, which without a receiver just stores the address.
 */
#include "TagSyncProtocol.h"

#include "GrpcTagProtocol.h"
#include "TagTimeText.h"

#include "CallbackAccessors.h"
#include "CorbaExceptionReport.h"
#include "CorbaMainObjectSingleton.h"
#include "DataObject.h"
#include "ScriptVariantConv.h"

#include "LIBS/idl/Generated/VelmarServer.hh"

#include "RowsLock.h"

#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>

// The header only declares this type, so its users need neither signals2 nor the mutex header.
struct TagSyncProtocol::Subscriptions
{
    boost::signals2::connection onConnect;
    boost::signals2::connection onDisconnect;
    // Taken on the control thread, dropped on the worker thread.
    std::mutex newTagsMutex;
    boost::signals2::connection newTags;
    // Held while a push writes rows, so the destructor can wait one out.
    std::mutex pushMutex;
};

namespace {

// Typed-in values of 16-bit rows arrive as 32 bits; the server gets them
// in the row's own width when they fit, and as they are otherwise.
void narrowToRow(ScriptVariant& value, const QString& rowType)
{
    // Kind and row type must agree in sign. For an int16 row 1200 goes out as 16 bits, while 40000
    // does not fit and stays an int32.
    if (value.kind == KindInt32 && rowType == QLatin1String("int16")) {
        const int n = value.toInt32();
        if (n >= -32768 && n <= 32767)
            value.setInt16(short(n), KindInt16);
    } else if (value.kind == KindUInt32 && rowType == QLatin1String("uint16")) {
        const unsigned n = value.toUInt32();
        if (n <= 65535u)
            value.setUInt16((unsigned short)n, KindUInt16);
    }
}

CorbaMainObjectSingleton& manager()
{
    return CorbaMainObjectSingleton::getInstance();
}

} // namespace

TagSyncProtocol::TagSyncProtocol(QObject* parent)
    : TagProtocolBase(parent)
    , subscriptions(new Subscriptions)
{
    manager();
}

TagSyncProtocol::~TagSyncProtocol()
{
    // The connection callbacks go before the push handle: a connect signalled after that handle
    // was dropped would subscribe onNewTags again for an object about to go.
    manager().UnsubscribeOnConnect(subscriptions->onConnect);
    manager().UnsubscribeOnDisconnect(subscriptions->onDisconnect);
    disconnectSockets();
    {
        std::lock_guard<std::mutex> lock(subscriptions->newTagsMutex);
        subscriptions->newTags.disconnect();
    }
    // A push that began before the handle was dropped ends before the rows'
    // writer goes.
    std::lock_guard<std::mutex> wait(subscriptions->pushMutex);
}

QString TagSyncProtocol::kindName(unsigned kind)
{
    // The order is that of the kind numbers: 5 is "int16", 12 is "string". narrowToRow and
    // setValue compare rows against these spellings, so a changed text changes what can be
    // written.
    static const QString names[] = {
        QStringLiteral("bool"),   QStringLiteral("float32"), QStringLiteral("float64"),     QStringLiteral("int8"),
        QStringLiteral("uint8"),  QStringLiteral("int16"),   QStringLiteral("uint16"),      QStringLiteral("int32"),
        QStringLiteral("uint32"), QStringLiteral("int64"),   QStringLiteral("uint64"),      QStringLiteral("*ptr"),
        QStringLiteral("string"), QStringLiteral("string_char"), QStringLiteral("array"), QStringLiteral("map")};
    static const QString undefined = QStringLiteral("UNDEFINED");
    // The bound must stay equal to the length of the array. A negative kind arrives here as a
    // large unsigned number and gives "UNDEFINED".
    return kind < 16 ? names[kind] : undefined;
}

void TagSyncProtocol::setDataInterface(DataInterface* receiver)
{
    // The receiver is not owned. A push under way keeps the pointer it loaded, so the earlier
    // receiver has to live until that push ends.
    dataInterface = receiver;
}

bool TagSyncProtocol::isConnected()
{
    return connected;
}

void TagSyncProtocol::setCorbaPort(int port)
{
    manager().SetCorbaInitPort(port);
}

bool TagSyncProtocol::isConnecting()
{
    return manager().IsConnecting();
}

void TagSyncProtocol::connectSocket(QString ip)
{
    address = ip;
    if (!dataInterface.load())
        return;
    CorbaMainObjectSingleton& m = manager();
    // The list is emptied first so that an address from an earlier connect is not tried again.
    m.ClearIPToConnectionList();
    m.AddIPToConnectionList(ip.toStdString());
    m.ConnectToMasterOnly(false);
    // One user count per client: a second connect must not leave a count
    // that one disconnect cannot take back.
    if (!counted) {
        m.AddRef();
        counted = true;
    }
    // Subscribed once: every earlier pair would call onConnect again.
    m.UnsubscribeOnConnect(subscriptions->onConnect);
    m.UnsubscribeOnDisconnect(subscriptions->onDisconnect);
    // Both lambdas hold a bare this, so the two handles must be released before the object goes;
    // the destructor does that.
    m.Start([this](const std::string& at) { return onConnect(at); },
            [this](const std::string& at, const std::string& reason) { onDisconnect(at, reason); },
            subscriptions->onConnect, subscriptions->onDisconnect);
}

// The result tells the manager whether the client is subscribed: false when there is no callback
// accessor or when a step threw. The address is not used.
bool TagSyncProtocol::onConnect(const std::string&)
{
    try {
        CorbaMainObjectSingleton& m = manager();
        VELMAR_ORB::VelmarServerV2_var server = m.GetVelmarServerV2();
        // A nil reference is no failure here: the parameter is left unset and the subscription
        // goes ahead.
        if (!CORBA::is_nil(server)) {
            CORBA::Any value;
            // The wrapper is needed because a CORBA Boolean may share its C++ type with other IDL
            // types, and a plain insertion could not tell them apart.
            value <<= CORBA::Any::from_boolean(true);
            server->SetParam("SendTagByTimeChange", value);
        }
        CallbackItemAccessorImpl* items = m.GetCallbackItemAccessor();
        if (!items)
            return false;
        {
            // The previous connection's handle goes first, or each push
            // would be applied once per connect.
            std::lock_guard<std::mutex> lock(subscriptions->newTagsMutex);
            subscriptions->newTags.disconnect();
            subscriptions->newTags =
                items->SubscribeOnNewItem([this](const std::vector<Velmar::TTag>& tags) { onNewTags(tags); });
        }
        // Set ahead of the signals, so a slot run directly from one of them finds isConnected()
        // true.
        connected = true;
        emit changeVelmarVersionSig(QString::fromStdString(m.GetVelmarVersion()));
        connected = true;
        emit connectionState(true);
        return true;
    } catch (...) {
        Velmar::reportCaughtException(nullptr, Velmar::FatalLayout::FourLines);
        return false;
    }
}

void TagSyncProtocol::onDisconnect(const std::string&, const std::string&)
{
    // The push subscription is left in place; the next onConnect replaces it.
    connected = false;
    emit connectionState(false);
}

// Applies the records in order, so of two with the same unique the later one stays shown. A record
// without a row is skipped but still counts towards the slice.
void TagSyncProtocol::onNewTags(const std::vector<Velmar::TTag>& tags)
{
    DataInterface* receiver = dataInterface.load();
    if (!receiver)
        return;
    // Taken before the receiver's mutex and released after it. The destructor waits for this
    // mutex, so the object must not be destroyed from within dataChanged.
    std::lock_guard<std::mutex> pushing(subscriptions->pushMutex);
    TagTimeWriter times;
    int lastQuality = -1;
    QString qualityText;
    QString timeText;
    QString valueText;
    char chars[wireCharsCapacity];
    constexpr int kRecordsPerLock = 256;
    // An optional can give the lock up and take it again inside the loop. With 600 records it is
    // released after 256, after 512 and, for the last 88, at the return.
    std::optional<RowsLock> lock;
    int held = 0;
    for (const Velmar::TTag& tag : tags) {
        const int n = wireChars(tag.Value, chars);
        if (n >= 0)
            assignLatin1(valueText, chars, n);
        else
            valueText = QString::fromStdString(wireText(tag.Value));
        if (tag.Quality != lastQuality) {
            lastQuality = tag.Quality;
            qualityText = GrpcTagProtocol::qualityText(tag.Quality);
        }
        times.write(tag.TimeStamp.usec, timeText);
        // write() replaces the whole text each time, so the prefix is added once and does not pile
        // up in a reused string.
        if (tag.TimeStamp.invalid)
            timeText.prepend(QLatin1String("N/A "));

        // Held over a slice of records, not the whole batch, so a reader
        // waits at most one slice.
        if (!lock)
            lock.emplace(receiver->mutex);
        // Looked up for each record, since the rows may have been changed while the lock was free
        // between two slices. The index is checked against the rows as well, because the map is a
        // separate container.
        const int position = receiver->rowByUnique.value(Velmar::uniqueToInt(tag.Unique), -1);
        if (position >= 0 && position < receiver->rows.size()) {
            DataObject& row = receiver->rows[position];
            row.type = kindName(tag.Value.kind);
            if (row.value.userType() != QMetaType::QString)
                row.value = QVariant(QString());
            // data() of a variant holding a string is the string itself; the
            // swap leaves the row's former text here, to be rewritten next.
            static_cast<QString*>(row.value.data())->swap(valueText);
            // Assigning a text the row already shares would change nothing but reference counts.
            if (!row.quality.isSharedWith(qualityText))
                row.quality = qualityText;
            row.time.swap(timeText);
            // This runs with the receiver's mutex held, so the owner must not wait here for a
            // thread that needs that mutex.
            if (row.owner)
                row.owner->dataChanged(row);
        }
        if (++held == kRecordsPerLock) {
            held = 0;
            lock.reset();
        }
    }
}

// Converts the typed text into `out` by the type the row has now; nothing is sent here. Without a
// receiver or a row for `unique` it returns false and leaves `out` alone.
bool TagSyncProtocol::setValue(int unique, const QString& text, ScriptVariant& out)
{
    DataInterface* receiver = dataInterface.load();
    if (!receiver)
        return false;
    // Only the type is copied under the lock, so the conversion does not hold up a push.
    QString type;
    {
        RowsLock lock(receiver->mutex);
        const int position = receiver->rowByUnique.value(unique, -1);
        if (position < 0 || position >= receiver->rows.size())
            return false;
        type = receiver->rows.at(position).type;
    }
    try {
        switch (convertTypedText(type, text, out)) {
        case TypedText::Converted: return true;
        case TypedText::Refused: return false;
        case TypedText::OtherType: break;
        }
        if (type == QLatin1String("string")) {
            // Built aside, so `out` changes only once the whole text, as UTF-8, has been taken
            // over.
            ScriptVariant value;
            value.setText(text.toStdString(), KindString);
            out = value;
            return true;
        }
        // Kinds that no typed text can give.
        static const QStringList untyped = {QStringLiteral("*ptr"), QStringLiteral("string_char"),
                                            QStringLiteral("array"), QStringLiteral("map"),
                                            QStringLiteral("UNDEFINED")};
        return !untyped.contains(type);
    } catch (...) {
        return false;
    }
}

void TagSyncProtocol::setRandomTags(const std::vector<Velmar::TTag>& tags)
{
    send(tags, Write::RandomTags);
}

void TagSyncProtocol::setTags(const std::vector<Velmar::TTag>& tags)
{
    send(tags, Write::Tags);
}

// Failures are reported here and not passed on, so a caller cannot tell from the return whether
// the tags arrived.
void TagSyncProtocol::send(const std::vector<Velmar::TTag>& tags, Write operation)
{
    if (tags.empty())
        return;
    try {
        VELMAR_ORB::SeqTagsValue records;
        // The length comes first, because indexing a CORBA sequence is valid only below its
        // length.
        records.length(CORBA::ULong(tags.size()));
        DataInterface* receiver = dataInterface.load();
        for (std::size_t i = 0; i < tags.size(); ++i) {
            // The pointer lets a tag that needs no change be converted without a copy; a 32-bit
            // one is copied, as the caller's tags are const.
            const Velmar::TTag* tag = &tags[i];
            Velmar::TTag narrowed;
            if (receiver && (tag->Value.kind == KindInt32 || tag->Value.kind == KindUInt32)) {
                QString rowType;
                {
                    // Held for one lookup only, and not during the remote call, so a slow server
                    // does not block the rows. Without a row the type stays empty and the value
                    // goes out unchanged.
                    RowsLock lock(receiver->mutex);
                    const int position = receiver->rowByUnique.value(Velmar::uniqueToInt(tag->Unique), -1);
                    if (position >= 0 && position < receiver->rows.size())
                        rowType = receiver->rows.at(position).type;
                }
                narrowed = *tag;
                narrowToRow(narrowed.Value, rowType);
                tag = &narrowed;
            }
            toCorbaTag(*tag, records[CORBA::ULong(i)]);
        }
        // The _var releases its reference at the end, so it gets a duplicate; otherwise that
        // release would take away the manager's own.
        VELMAR_ORB::ItemsAccessor_var accessor =
            VELMAR_ORB::ItemsAccessor::_duplicate(manager().GetItemsAccessor().in());
        if (operation == Write::Tags)
            accessor->SetTags(records);
        else
            accessor->SetRandomTags(records);
    } catch (...) {
        Velmar::reportCaughtException(nullptr, Velmar::FatalLayout::FourLines);
    }
}

void TagSyncProtocol::disconnectSockets()
{
    CorbaMainObjectSingleton& m = manager();
    try {
        // Without a connection there is no servant to take out, and asking
        // for one would make it on no POA.
        CallbackItemAccessorImpl* items = m.IsConnected() ? m.GetCallbackItemAccessor() : nullptr;
        if (items) {
            PortableServer::POA_var poa = m.GetPOA();
            PortableServer::ObjectId_var id = poa->servant_to_id(items);
            poa->deactivate_object(id.in());
        }
    } catch (...) {
    }
    // Reached also when taking out the servant threw, so the user count below is still given back.
    connected = false;
    // Pairs with AddRef in connectSocket. The flag keeps a second call, such as the destructor's
    // after an explicit disconnect, from taking back a count that belongs to another client.
    if (counted) {
        counted = false;
        m.RemoveRef();
    }
    m.disconnectSockets("connection error");
}
