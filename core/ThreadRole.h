#pragma once

// Thread roles: the audio callback, the render thread and the message thread
// mark themselves for the length of each of their entries, and code that
// belongs to one of them checks that it is not running inside another's.
// A failed check prints what ran where and aborts.
//
// What a mark means: a ThreadRoleScope sets the calling thread's role when it
// opens and puts the previous one back when it closes, so a thread holds a
// role only while it is inside a marked entry (the processor's processBlock
// and the engine's host block, the standalone device callback, renderOpenGL,
// the UDP server's round, the controller's timer tick). A thread outside
// every marked entry is unmarked: a test's main thread, a worker, the
// tracking thread. An
// unmarked thread passes every check; only a thread marked with a role the
// check does not allow fails. So tests that call a process pass or a paint
// directly never trip a check, while a paint reached from inside the audio
// callback always does.
//
// When it is compiled in: the build's default (Release) keeps assert() on, so
// the checks have a switch of their own, the CMake option
// TONVIK_THREAD_ROLE_CHECKS, handed only to the files that include this header
// (cmake/TonvikThreadRoles.cmake). It is ON whenever the tests are built (make
// build, make test: the whole suite runs with it) and in Debug builds; a
// shipping build configures with -DTONVIK_BUILD_TESTS=OFF (or the option OFF)
// and then TONVIK_THREAD_ROLE_SCOPE and TONVIK_CHECK_THREAD_ROLE compile to
// nothing. Compiled in, a mark is two thread-local writes and a check one
// read: nothing allocates, locks or logs unless a check fails.

enum class ThreadRole : unsigned
{
    None = 0,
    Audio = 1,
    Render = 2,
    Message = 4
};

// A set of roles for a check.
constexpr unsigned operator|(ThreadRole a, ThreadRole b)
{
    return static_cast<unsigned>(a) | static_cast<unsigned>(b);
}
constexpr unsigned operator|(unsigned a, ThreadRole b)
{
    return a | static_cast<unsigned>(b);
}

// The calling thread's role; None when it is unmarked.
ThreadRole CurrentThreadRole();

// "audio", "render", "message" or "unmarked".
const char* ThreadRoleName(ThreadRole role);

// True when the calling thread is unmarked or holds one of the allowed roles.
bool ThreadRoleAllows(unsigned allowed);

// Prints the place, the thread's role and the allowed roles to stderr, then
// aborts. Any thread.
[[noreturn]] void FailThreadRole(unsigned allowed, const char* place);

// Marks the calling thread with a role until it goes out of scope, then gives
// back the role the thread held before (nested entries of the same role, a
// test's thread calling a marked entry).
class ThreadRoleScope
{
public:
    explicit ThreadRoleScope(ThreadRole role);
    ~ThreadRoleScope();
    ThreadRoleScope(const ThreadRoleScope&) = delete;
    ThreadRoleScope& operator=(const ThreadRoleScope&) = delete;

private:
    ThreadRole previous;
};

#ifndef TONVIK_THREAD_ROLE_CHECKS
#error "TONVIK_THREAD_ROLE_CHECKS is not set for this file: re-run cmake (cmake/TonvikThreadRoles.cmake)"
#endif

#if TONVIK_THREAD_ROLE_CHECKS
#define TONVIK_THREAD_ROLE_SCOPE(role) const ThreadRoleScope tonvikThreadRoleScope(role)
#define TONVIK_CHECK_THREAD_ROLE(allowed)                                                                              \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!ThreadRoleAllows(static_cast<unsigned>(allowed)))                                                         \
            FailThreadRole(static_cast<unsigned>(allowed), __func__);                                                  \
    } while (false)
#else
#define TONVIK_THREAD_ROLE_SCOPE(role) static_cast<void>(0)
#define TONVIK_CHECK_THREAD_ROLE(allowed) static_cast<void>(0)
#endif
