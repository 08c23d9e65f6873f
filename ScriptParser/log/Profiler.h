#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// Process-wide timing of named sections of work, used from the GUI thread.
// Nested sections of one name each count their own time.
void profileBegin(const QString& name);
// Ends the innermost open section of the name; nothing when none is open.
void profileEnd(const QString& name);
// Forgets the statistics and the open sections.
void profileReset();
// One debug message: "profiling: " and "[name]:<ms> ms (<count>)" entries
// joined with ", ", names in ascending order.
void profileReport();
// The report text after "profiling: "; for the tests.
QString profileReportText();

// The clock the sections are timed with, in nanoseconds from any fixed
// origin; an empty function restores the monotonic clock. For the tests.
using ProfileClock = std::function<qint64()>;
void setProfileClock(ProfileClock clock);

// Times a section for its lifetime.
class ProfileScope
{
public:
    explicit ProfileScope(const QString& name);
    ~ProfileScope();

    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    QString m_name;
};
