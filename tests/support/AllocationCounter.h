/*
 * Keeps one small record per thread that the program's allocation functions update and two scope
 * classes control. The hooks macro routes each allocation and release through NoteAllocation and
 * NoteFree; these look at the calling thread's flags and count, end the process or do nothing.
 * ScopedAllocationCount zeroes the record and turns counting on for its lifetime, while
 * ScopedAllocationTrap only arms the exit. Without the hooks expanded somewhere in the program the
 * counts stay at zero and the trap never fires. Code reached from the two Note functions must not
 * allocate, or it would call itself.
 */
#pragma once

// Counts heap allocations made by the current thread inside a
// ScopedAllocationCount: operator new in all its forms and malloc, calloc and
// realloc (which JUCE's containers use); and the blocks it frees (free and
// every operator delete, null pointers not counted).
//
// Use: include this header in the test programs' .cpp files that count, and in
// exactly one .cpp of the program write TONVIK_DEFINE_ALLOCATION_HOOKS at file
// scope to replace the global allocation functions.
//
//     tonvik::test::ScopedAllocationCount count;
//     engine.ProcessBlock(...);
//     EXPECT_EQ(count.Allocations(), 0);
//
// In sanitizer builds the sanitizer owns malloc and must see every block: the
// hooks then count through its allocation callback instead of replacing the
// functions (replacements would run before the sanitizer has started).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Chooses which of the two hook macros at the end of the header is defined; the counting code in
// between is the same for both.
#define TONVIK_ALLOCATION_COUNTER_SANITIZER 1
#endif

namespace tonvik::test
{
// Plain values without atomics are enough, because each thread touches only its own copy. The two
// flags are independent, and the numbers stay as they were when counting stops, until the next
// scope zeroes them.
struct AllocationCounterState
{
    // Counts move only while this is set.
    bool active = false;
    // Looked at before active, so an armed trap ends the process even if a count is running as
    // well.
    bool trap = false;
    int64_t allocations = 0;
    // Sum of the sizes asked for. Frees do not lower it, so it is a total and not the memory in
    // use.
    int64_t bytes = 0;
    // Can exceed allocations, since blocks obtained before the scope opened are counted when they
    // are released inside it.
    int64_t frees = 0;
};

// Exit status of a process that allocated inside a ScopedAllocationTrap.
constexpr int kAllocationTrapExitCode = 86;

// Being inline, this gives one record per thread for the whole program: the hooks expanded in one
// .cpp file and the scopes used in another meet in the same object.
inline AllocationCounterState& ThreadAllocationCounter()
{
    // The members have constant initialisers, so first use runs no constructor code. That matters
    // because the first use may come from inside malloc.
    static thread_local AllocationCounterState state;
    return state;
}

// Called by every allocation hook with the size asked for. The replacement functions call it
// before they fetch the block, so a request that then fails has been counted too.
inline void NoteAllocation(std::size_t size)
{
    auto& state = ThreadAllocationCounter();
    // std::_Exit runs no atexit handlers or static destructors and flushes no streams. In a forked
    // child those could act on things shared with the parent, and they could allocate and land
    // here again.
    if (state.trap)
        std::_Exit(kAllocationTrapExitCode);
    if (state.active)
    {
        ++state.allocations;
        // Converted to signed so that results compare with plain integers in tests without sign
        // warnings.
        state.bytes += static_cast<int64_t>(size);
    }
}

// The trap is not consulted here: releasing memory is allowed under a ScopedAllocationTrap, and
// only obtaining it ends the process.
inline void NoteFree(const volatile void* pointer)
{
    auto& state = ThreadAllocationCounter();
    // Freeing null is legal and releases nothing, so it would only blur the count.
    if (state.active && pointer != nullptr)
        ++state.frees;
}

// A compiler barrier: when the hooks live in the sanitizer runtime, the
// compiler takes malloc for a call that neither reads nor writes the counter
// and would otherwise move the counter's accesses across it.
inline void AllocationCounterBarrier()
{
    // A signal fence emits no machine instruction; it only stops the compiler from moving memory
    // accesses across it. Nothing stronger is needed, as the record never leaves its thread.
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Counts this thread's allocations while it lives (scopes do not nest).
class ScopedAllocationCount
{
public:
    // Starts from zero whatever an earlier scope left. A second scope opened inside a first would
    // therefore wipe it: with 5 allocations counted outside, the outer scope would read 0 after
    // the inner one opened, and counting would stop when the inner one closed.
    ScopedAllocationCount()
    {
        auto& state = ThreadAllocationCounter();
        state.allocations = 0;
        state.bytes = 0;
        state.frees = 0;
        state.active = true;
        // Last, so that the zeroes and the flag are in memory before the measured code makes its
        // first allocation.
        AllocationCounterBarrier();
    }
    // Only the flag is cleared, on the thread that runs the destructor; a scope must therefore end
    // on the thread that opened it.
    ~ScopedAllocationCount()
    {
        // Comes before the flag is cleared, or the compiler could switch counting off ahead of the
        // last measured calls.
        AllocationCounterBarrier();
        ThreadAllocationCounter().active = false;
    }
    // The object holds no data of its own, but a copy's destructor would stop the counting while
    // the original is still alive.
    ScopedAllocationCount(const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator=(const ScopedAllocationCount&) = delete;

    // A running total that may be read at any moment of the scope. It belongs to the thread that
    // asks, so another thread calling this would see its own record. Whatever the test itself
    // allocates between two reads is in the second one.
    int64_t Allocations() const
    {
        // Makes the compiler load the number afresh; it could otherwise reuse a value from before
        // the measured calls.
        AllocationCounterBarrier();
        return ThreadAllocationCounter().allocations;
    }
    // Counts requested sizes, not what the allocator rounds them up to. With the replacement
    // functions, an aligned new of 10 bytes at alignment 64 adds 10, although (10 + 63) / 64 * 64
    // = 64 bytes are fetched, and a plain new of 0 bytes adds 1, since it asks malloc for 1.
    int64_t Bytes() const
    {
        AllocationCounterBarrier();
        return ThreadAllocationCounter().bytes;
    }
    // Counts releases made by this thread, whichever thread obtained the block. Equal numbers of
    // allocations and frees thus do not prove that the same blocks came and went.
    int64_t Frees() const
    {
        AllocationCounterBarrier();
        return ThreadAllocationCounter().frees;
    }
};

// Ends the process with kAllocationTrapExitCode at this thread's first
// allocation while it lives: for code that must not allocate and may never
// return to be counted, such as a signal handler run in a child process.
class ScopedAllocationTrap
{
public:
    // Needs no ScopedAllocationCount around it and leaves the counts untouched. A parent process
    // recognises a sprung trap by the exit status 86.
    ScopedAllocationTrap()
    {
        ThreadAllocationCounter().trap = true;
        // Without it the compiler could delay arming the trap past the first call it is meant to
        // catch.
        AllocationCounterBarrier();
    }
    // Disarms without looking for an outer trap: when one trap is opened inside another, the end
    // of the inner one also ends the outer.
    ~ScopedAllocationTrap()
    {
        // Keeps the trap armed until the guarded code's last call is done.
        AllocationCounterBarrier();
        ThreadAllocationCounter().trap = false;
    }
    // A copy going out of scope would disarm the trap early.
    ScopedAllocationTrap(const ScopedAllocationTrap&) = delete;
    ScopedAllocationTrap& operator=(const ScopedAllocationTrap&) = delete;
};
} // namespace tonvik::test

#if defined(TONVIK_ALLOCATION_COUNTER_SANITIZER)

// The sanitizer runtime calls this hook (a weak symbol there) for every block
// it hands out: malloc, calloc, realloc and every form of operator new; and
// the free hook for every block it takes back.
#define TONVIK_DEFINE_ALLOCATION_HOOKS                                                                                 \
    extern "C" void __sanitizer_malloc_hook(const volatile void*, std::size_t size)                                    \
    {                                                                                                                  \
        tonvik::test::NoteAllocation(size);                                                                            \
    }                                                                                                                  \
    extern "C" void __sanitizer_free_hook(const volatile void* pointer)                                                \
    {                                                                                                                  \
        tonvik::test::NoteFree(pointer);                                                                               \
    }

#else

// glibc's own entry points, which this branch therefore depends on. The replacements must forward
// to these, since calling malloc from the new malloc would never end. Plain operator new goes
// through the replaced malloc and is counted there, once. The aligned form calls
// std::aligned_alloc, which is not replaced, so it notes the allocation itself.
extern "C" void* __libc_malloc(std::size_t);
// The replacement notes one allocation of the product: calloc(4, 16) counts as 1 allocation and 64
// bytes.
extern "C" void* __libc_calloc(std::size_t, std::size_t);
// The replacement counts each call as a new allocation of the full new size, also when the block
// shrinks or stays in place, and notes no free for the old block. malloc(10) followed by realloc
// to 30 gives 2 allocations, 40 bytes and 0 frees.
extern "C" void* __libc_realloc(void*, std::size_t);
// Every replaced operator delete ends here by way of the replaced free, which notes the release
// once. Aligned blocks may take the same path, because memory from aligned_alloc is released with
// free.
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
        tonvik::test::NoteFree(pointer);                                                                               \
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

#endif
