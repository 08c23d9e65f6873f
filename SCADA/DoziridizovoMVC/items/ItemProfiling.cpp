/*
 * Holds four process-wide hooks in one shared record and calls each one only when it is installed,
 * so a timed section costs little more than a test without a profiler.
 */
#include "items/ItemProfiling.h"

#include <utility>

namespace {

struct Hooks
{
    ProfileSectionHook begin;
    ProfileSectionHook end;
    std::function<void()> reset;
    std::function<void()> report;
};

Hooks& hooks()
{
    // Built on first use, so hooks may be set even from static initialisers in other source files.
    static Hooks instance;
    return instance;
}

} // namespace

void setItemProfileHooks(ProfileSectionHook begin, ProfileSectionHook end)
{
    hooks().begin = std::move(begin);
    hooks().end = std::move(end);
}

void setItemProfileReportHooks(std::function<void()> reset, std::function<void()> report)
{
    hooks().reset = std::move(reset);
    hooks().report = std::move(report);
}

void itemProfileReset()
{
    if (hooks().reset)
        hooks().reset();
}

void itemProfileReport()
{
    if (hooks().report)
        hooks().report();
}

ItemProfileScope::ItemProfileScope(const QString& section) : m_section(section)
{
    if (hooks().begin)
        hooks().begin(m_section);
}

ItemProfileScope::~ItemProfileScope()
{
    if (hooks().end)
        hooks().end(m_section);
}
