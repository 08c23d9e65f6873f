#include "items/ItemProfiling.h"

#include <utility>

namespace {

struct Hooks
{
    ProfileSectionHook begin;
    ProfileSectionHook end;
};

Hooks& hooks()
{
    static Hooks instance;
    return instance;
}

} // namespace

void setItemProfileHooks(ProfileSectionHook begin, ProfileSectionHook end)
{
    hooks().begin = std::move(begin);
    hooks().end = std::move(end);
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
