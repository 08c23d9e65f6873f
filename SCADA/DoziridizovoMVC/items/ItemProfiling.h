#pragma once

#include <QString>

#include <functional>

// Timed sections of the item operations, handed to the execution profiler
// of the script library when it installs its hooks; free otherwise.
using ProfileSectionHook = std::function<void(const QString& section)>;

// Installs (or, with empty functions, removes) the section hooks.
void setItemProfileHooks(ProfileSectionHook begin, ProfileSectionHook end);

// Clearing the gathered timings and writing them out, for the views that
// time one whole operation; nothing without installed hooks.
void setItemProfileReportHooks(std::function<void()> reset, std::function<void()> report);
void itemProfileReset();
void itemProfileReport();

// Opens a section for its lifetime.
class ItemProfileScope
{
public:
    explicit ItemProfileScope(const QString& section);
    ~ItemProfileScope();

    ItemProfileScope(const ItemProfileScope&) = delete;
    ItemProfileScope& operator=(const ItemProfileScope&) = delete;

private:
    QString m_section;
};
