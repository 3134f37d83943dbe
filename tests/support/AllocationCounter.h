#pragma once

// Counts heap allocations made by the current thread inside a
// ScopedAllocationCount: operator new in all its forms and malloc, calloc and
// realloc (which JUCE's containers use).
//
// Use: include this header in the test programs' .cpp files that count, and in
// exactly one .cpp of the program write TONVIK_DEFINE_ALLOCATION_HOOKS at file
// scope to replace the global allocation functions.
//
//     tonvik::test::ScopedAllocationCount count;
//     engine.ProcessBlock(...);
//     EXPECT_EQ(count.Allocations(), 0);

#if defined(__SANITIZE_ADDRESS__)
#error "AllocationCounter.h replaces malloc and cannot be used in sanitizer builds"
#endif

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace tonvik::test
{
struct AllocationCounterState
{
    bool active = false;
    bool trap = false;
    int64_t allocations = 0;
    int64_t bytes = 0;
};

// Exit status of a process that allocated inside a ScopedAllocationTrap.
constexpr int kAllocationTrapExitCode = 86;

inline AllocationCounterState& ThreadAllocationCounter()
{
    static thread_local AllocationCounterState state;
    return state;
}

inline void NoteAllocation(std::size_t size)
{
    auto& state = ThreadAllocationCounter();
    if (state.trap)
        std::_Exit(kAllocationTrapExitCode);
    if (state.active)
    {
        ++state.allocations;
        state.bytes += static_cast<int64_t>(size);
    }
}

// Counts this thread's allocations while it lives (scopes do not nest).
class ScopedAllocationCount
{
public:
    ScopedAllocationCount()
    {
        auto& state = ThreadAllocationCounter();
        state.allocations = 0;
        state.bytes = 0;
        state.active = true;
    }
    ~ScopedAllocationCount() { ThreadAllocationCounter().active = false; }
    ScopedAllocationCount(const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator=(const ScopedAllocationCount&) = delete;

    int64_t Allocations() const { return ThreadAllocationCounter().allocations; }
    int64_t Bytes() const { return ThreadAllocationCounter().bytes; }
};

// Ends the process with kAllocationTrapExitCode at this thread's first
// allocation while it lives: for code that must not allocate and may never
// return to be counted, such as a signal handler run in a child process.
class ScopedAllocationTrap
{
public:
    ScopedAllocationTrap() { ThreadAllocationCounter().trap = true; }
    ~ScopedAllocationTrap() { ThreadAllocationCounter().trap = false; }
    ScopedAllocationTrap(const ScopedAllocationTrap&) = delete;
    ScopedAllocationTrap& operator=(const ScopedAllocationTrap&) = delete;
};
} // namespace tonvik::test

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);

// The replacements; expand once per program.
#define TONVIK_DEFINE_ALLOCATION_HOOKS                                                                                 \
    extern "C" void* malloc(std::size_t size)                                                                          \
    {                                                                                                                  \
        tonvik::test::NoteAllocation(size);                                                                            \
        return __libc_malloc(size);                                                                                    \
    }                                                                                                                  \
    extern "C" void* calloc(std::size_t count, std::size_t size)                                                       \
    {                                                                                                                  \
        tonvik::test::NoteAllocation(count* size);                                                                     \
        return __libc_calloc(count, size);                                                                             \
    }                                                                                                                  \
    extern "C" void* realloc(void* pointer, std::size_t size)                                                          \
    {                                                                                                                  \
        tonvik::test::NoteAllocation(size);                                                                            \
        return __libc_realloc(pointer, size);                                                                          \
    }                                                                                                                  \
    extern "C" void free(void* pointer)                                                                                \
    {                                                                                                                  \
        __libc_free(pointer);                                                                                          \
    }                                                                                                                  \
    void* operator new(std::size_t size)                                                                               \
    {                                                                                                                  \
        if (void* p = malloc(size == 0 ? 1 : size))                                                                    \
            return p;                                                                                                  \
        throw std::bad_alloc();                                                                                        \
    }                                                                                                                  \
    void* operator new[](std::size_t size)                                                                             \
    {                                                                                                                  \
        return operator new(size);                                                                                     \
    }                                                                                                                  \
    void* operator new(std::size_t size, const std::nothrow_t&) noexcept                                               \
    {                                                                                                                  \
        return malloc(size == 0 ? 1 : size);                                                                           \
    }                                                                                                                  \
    void* operator new[](std::size_t size, const std::nothrow_t&) noexcept                                             \
    {                                                                                                                  \
        return malloc(size == 0 ? 1 : size);                                                                           \
    }                                                                                                                  \
    void* operator new(std::size_t size, std::align_val_t align)                                                       \
    {                                                                                                                  \
        tonvik::test::NoteAllocation(size);                                                                            \
        const std::size_t a = static_cast<std::size_t>(align);                                                         \
        if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a))                                                   \
            return p;                                                                                                  \
        throw std::bad_alloc();                                                                                        \
    }                                                                                                                  \
    void* operator new[](std::size_t size, std::align_val_t align)                                                     \
    {                                                                                                                  \
        return operator new(size, align);                                                                              \
    }                                                                                                                  \
    void operator delete(void* p) noexcept                                                                             \
    {                                                                                                                  \
        free(p);                                                                                                       \
    }                                                                                                                  \
    void operator delete[](void* p) noexcept                                                                           \
    {                                                                                                                  \
        free(p);                                                                                                       \
    }                                                                                                                  \
    void operator delete(void* p, std::size_t) noexcept                                                                \
    {                                                                                                                  \
        free(p);                                                                                                       \
    }                                                                                                                  \
    void operator delete[](void* p, std::size_t) noexcept                                                              \
    {                                                                                                                  \
        free(p);                                                                                                       \
    }                                                                                                                  \
    void operator delete(void* p, const std::nothrow_t&) noexcept                                                      \
    {                                                                                                                  \
        free(p);                                                                                                       \
    }                                                                                                                  \
    void operator delete[](void* p, const std::nothrow_t&) noexcept                                                    \
    {                                                                                                                  \
        free(p);                                                                                                       \
    }                                                                                                                  \
    void operator delete(void* p, std::align_val_t) noexcept                                                           \
    {                                                                                                                  \
        free(p);                                                                                                       \
    }                                                                                                                  \
    void operator delete[](void* p, std::align_val_t) noexcept                                                         \
    {                                                                                                                  \
        free(p);                                                                                                       \
    }                                                                                                                  \
    void operator delete(void* p, std::size_t, std::align_val_t) noexcept                                              \
    {                                                                                                                  \
        free(p);                                                                                                       \
    }                                                                                                                  \
    void operator delete[](void* p, std::size_t, std::align_val_t) noexcept                                            \
    {                                                                                                                  \
        free(p);                                                                                                       \
    }
