/*
 * Measures named sections and sums their time and count per name. profileBegin pushes a start time
 * on the name's stack, profileEnd pops it and adds the difference to the statistics, and the
 * report reads those. All of it shares one state behind a non-recursive mutex.
 */
#include "Profiler.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QVector>

namespace {

struct SectionStats
{
    qint32 count = 0;
    double totalNs = 0.0;
};

qint64 monotonicNs()
{
    static const QElapsedTimer origin = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    // The origin is started on the first call; only differences between readings matter.
    return origin.nsecsElapsed();
}

// The GUI thread is the only user; the lock only keeps a stray caller from
// corrupting the maps.
struct ProfilerState
{
    QMutex mutex;
    ProfileClock clock;
    QHash<QString, QVector<qint64>> running; // start times, innermost last
    QMap<QString, SectionStats> statistics;  // ordered by name for the report

    // Runs with the mutex held, so a custom clock must not call the profiler itself.
    qint64 now() const { return clock ? clock() : monotonicNs(); }
};

ProfilerState& state()
{
    static ProfilerState instance;
    return instance;
}

} // namespace

void profileBegin(const QString& name)
{
    ProfilerState& s = state();
    QMutexLocker lock(&s.mutex);
    s.running[name].append(s.now());
}

void profileEnd(const QString& name)
{
    ProfilerState& s = state();
    QMutexLocker lock(&s.mutex);
    const auto open = s.running.find(name);
    // Also reached when profileReset ran inside an open section; its end is then ignored.
    if (open == s.running.end() || open->isEmpty())
        return;
    const double elapsed = double(s.now() - open->takeLast());
    // Dropping the empty stack keeps only names with open sections in the map.
    if (open->isEmpty())
        s.running.erase(open);
    SectionStats& stats = s.statistics[name];
    stats.count += 1;
    stats.totalNs += elapsed;
}

void profileReset()
{
    ProfilerState& s = state();
    QMutexLocker lock(&s.mutex);
    s.running.clear();
    s.statistics.clear();
}

QString profileReportText()
{
    ProfilerState& s = state();
    QMutexLocker lock(&s.mutex);
    QStringList entries;
    for (auto it = s.statistics.cbegin(); it != s.statistics.cend(); ++it) {
        // The sum is cut to whole milliseconds, not each run: three runs of 0.6 ms show 1 ms.
        const qint64 ms = qint64(it->totalNs / 1000000.0);
        // One multi-argument arg(), so a "%" in a section name stays as it is.
        entries << QStringLiteral("[%1]:%3 ms (%2)")
                       .arg(it.key(), QString::number(it->count), QString::number(ms));
    }
    return entries.join(QStringLiteral(", "));
}

void profileReport()
{
    // The lock is released before the message is sent, so a message handler may use the profiler.
    const QString text = profileReportText();
    qDebug().noquote().nospace() << "profiling: " << text;
}

void setProfileClock(ProfileClock clock)
{
    ProfilerState& s = state();
    QMutexLocker lock(&s.mutex);
    // Start times already taken are not converted, so change the clock while no section is open.
    s.clock = std::move(clock);
}

ProfileScope::ProfileScope(const QString& name) : m_name(name) { profileBegin(m_name); }
ProfileScope::~ProfileScope() { profileEnd(m_name); }
