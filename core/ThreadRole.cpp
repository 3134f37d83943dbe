/*
 * Keeps one role per thread in a thread-local variable that ThreadRoleScope sets and restores.
 * Checks read it without a lock, since each thread sees its own copy, and a failed check formats
 * its message in a stack buffer before aborting.
 */
#include "core/ThreadRole.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace
{
thread_local ThreadRole currentRole = ThreadRole::None;

void AppendRoles(char* out, size_t size, unsigned roles)
{
    out[0] = '\0';
    size_t used = 0;
    for (const ThreadRole role : {ThreadRole::Audio, ThreadRole::Render, ThreadRole::Message})
    {
        if ((roles & static_cast<unsigned>(role)) == 0)
            continue;
        const int n = std::snprintf(out + used, size - used, "%s%s", used == 0 ? "" : " or ", ThreadRoleName(role));
        // snprintf returns the length it wanted, so n at or above the space left means the text
        // was cut. Stopping here keeps used below size, so size - used cannot wrap.
        if (n < 0 || static_cast<size_t>(n) >= size - used)
            return;
        used += static_cast<size_t>(n);
    }
}
} // namespace

ThreadRole CurrentThreadRole()
{
    return currentRole;
}

const char* ThreadRoleName(ThreadRole role)
{
    switch (role)
    {
        case ThreadRole::Audio: return "audio";
        case ThreadRole::Render: return "render";
        case ThreadRole::Message: return "message";
        case ThreadRole::None: break;
    }
    return "unmarked";
}

bool ThreadRoleAllows(unsigned allowed)
{
    return currentRole == ThreadRole::None || (static_cast<unsigned>(currentRole) & allowed) != 0;
}

void FailThreadRole(unsigned allowed, const char* place)
{
    char roles[64];
    AppendRoles(roles, sizeof(roles), allowed);
    std::fprintf(stderr, "Thread role check failed: %s ran on the %s thread, allowed: %s\n", place,
                 ThreadRoleName(currentRole), roles);
    // abort does not promise to flush streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

ThreadRoleScope::ThreadRoleScope(ThreadRole role) : previous(currentRole)
{
    currentRole = role;
}

ThreadRoleScope::~ThreadRoleScope()
{
    currentRole = previous;
}
