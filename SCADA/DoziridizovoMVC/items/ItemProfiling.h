#pragma once

#include <QString>

#include <functional>

// Timed sections of the item operations, handed to the execution profiler
// of the script library when it installs its hooks; free otherwise.
using ProfileSectionHook = std::function<void(const QString& section)>;

// Installs (or, with empty functions, removes) the section hooks.
void setItemProfileHooks(ProfileSectionHook begin, ProfileSectionHook end);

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
