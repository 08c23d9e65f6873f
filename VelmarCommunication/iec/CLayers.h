#pragma once

// The layers of one IEC protocol instance and the interface through which the
// stack calls its user (the end application).

#include "CLoop.h"
#include "CTypeLibrary.h"

#include <CMutexRW.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>

class LogContext;

namespace Velmar {
class AbstractChannel;
}

namespace iec {

class CApplicationLayer;
class CChannelLayer;
class CEndApplication;
class CPhysicalLayer;
class CProtocol;

class CLayer
{
public:
    virtual std::string describe() const { return {}; }
    virtual ~CLayer() = default;
    void registerTasks(CLoop &loop);

    CEndApplication *endApplication = nullptr;
    std::set<CTask *> tasks;
};

class CEndApplication
{
public:
    explicit CEndApplication(CProtocol *protocol);
    virtual bool isActive() { return false; }
    virtual ~CEndApplication() = default;
    virtual void Indicate(const CASDUPtr &asdu, int service, int linkAddress);
    virtual void Confirm(const CASDUPtr &asdu, int service, int linkAddress);
    virtual void NotifyConnectionStateChanged(int state, const std::string &text);
    // A received ASDU was rejected (the application layer has logged why).
    virtual void NotifyDecodeFailure() {}
    virtual void OnReceive(const std::uint8_t *bytes, int length);
    virtual void OnSend(const std::uint8_t *bytes, int length);
    virtual void onLinkEvent(int, int, int) {}
    virtual bool acceptLinkRequest(int, int) { return true; }

    // Binds this end application to its protocol unless that has one already.
    // False when it was bound elsewhere.
    bool bind();

    CProtocol *protocol;
};

namespace iec104 {
class CEndApplication104 : public CEndApplication
{
public:
    using CEndApplication::CEndApplication;
    virtual void NotifyTransmissionState(bool started) { (void)started; }
    virtual void NotifyAcknowledged(bool) {}
    virtual bool CanResume() { return false; }
};
} // namespace iec104

class CChannelLayer : public CLayer
{
public:
    class CFrameWaiter : public CTask
    {
    public:
        CFrameWaiter(CChannelLayer *layer, std::int64_t intervalMs, LogContext *log);
        bool Act() override;

    private:
        CChannelLayer *m_layer;
    };

    CChannelLayer(CPhysicalLayer *physical, LogContext *log, std::int64_t t1Ms);
    ~CChannelLayer() override;
    // Returns the number of bytes not consumed.
    virtual int RecieveFrame(const std::uint8_t *data, int length) = 0;
    virtual bool sendASDU(std::uint8_t *asdu, int length, int service, int linkAddress, bool wait) = 0;
    virtual void reset() {}

    void finishWait(bool result, bool timedOut);
    // A link error: the physical layer's state becomes 7 with the text.
    virtual void raiseError(const std::string &text);
    // Drops an answer predicate and wakes a waiting sender with a failure (on a new connection).
    void releaseWaiters();

    CPhysicalLayer *physical;
    CApplicationLayer *application = nullptr;
    bool confirmAll = true;

protected:
    LogContext *m_log;
    // (layer, answered, out error text) -> done
    std::function<bool(CChannelLayer *, bool, std::string &)> m_answerPredicate;
    OstrelCore::CMutexRW m_waitLock;
    int m_waitSignal = 0;
    bool m_senderWaiting = false;
    OstrelCore::CMutexRW m_stateLock;
    bool m_waitResult = false;
    bool m_waitingForAnswer = false;
    CFrameWaiter m_frameWaiter;
};

class CPhysicalLayer : public CLayer
{
public:
    enum State { Initial = 1, Connecting = 2, Connected = 3, ConnectFailed = 4, Disconnecting = 5,
                 Disconnected = 6, LinkError = 7 };
    enum Request { ConnectRequest = 0x40, DisconnectRequest = 0x80 };
    static constexpr int kBufferSize = 261;

    class CMainLoopUtilizer : public CMainTask
    {
    public:
        explicit CMainLoopUtilizer(CPhysicalLayer *layer) : m_layer(layer) {}
        void step() override;
        bool isReady() override;
        bool wantsNextPassNow() override;

    private:
        CPhysicalLayer *m_layer;
    };
    class CAbortUtilizer : public CTask
    {
    public:
        CAbortUtilizer(CPhysicalLayer *layer, LogContext *log) : CTask(0, log, false), m_layer(layer) {}
        bool Act() override;

    private:
        CPhysicalLayer *m_layer;
    };

    explicit CPhysicalLayer(LogContext *log);
    ~CPhysicalLayer() override;

    std::string describe() const override;
    virtual bool Write(const std::uint8_t *bytes, int length);
    virtual int Read(std::uint8_t *buffer, int size);
    virtual bool ExecuteMainLoop();

    void setState(int state, const std::string &text);
    void setRequests(int bits);
    int stateWord();
    int state() { return stateWord() & 7; }
    void releaseWaiters();

    Velmar::AbstractChannel *channel = nullptr;
    CChannelLayer *channelLayer = nullptr;
    // Set when bound; lets the blocking steps give up once the loop is to stop.
    CLoop *loop = nullptr;
    CMainLoopUtilizer mainLoopUtilizer{this};
    CAbortUtilizer abortUtilizer;

protected:
    // One connect attempt of the channel; false when it failed.
    virtual bool connectChannel();
    bool handleRequests();

    LogContext *m_log;
    std::uint8_t m_buffer[kBufferSize] = {};
    int m_fill = 0;
    // A pass that read something runs again at once: the loop period is the
    // idle cadence, so a streaming station is not held to one read per period.
    bool m_gotInput = false;
    OstrelCore::CMutexRW m_stateLock;
    int m_state = Initial;
};

class CApplicationLayer : public CLayer
{
public:
    CApplicationLayer(CTypeLibrary *library, CChannelLayer *channel, CPhysicalLayer *physical);
    void receive(const std::uint8_t *bytes, int length, int service, bool confirm);

    CTypeLibrary *library;
    CChannelLayer *channel;
    CPhysicalLayer *physical;

private:
    bool accepts(const std::uint8_t *bytes, int length) const;
};

} // namespace iec
