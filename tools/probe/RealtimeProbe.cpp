// SPDX-License-Identifier: GPL-3.0-or-later
#include "RealtimeProbe.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <linux/futex.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Set for address and thread sanitizer builds (GCC macros) or address, thread and memory sanitizer
// builds (clang). In these builds only the C++ allocation operators at the end of the file are
// counted.
#define RTPROBE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define RTPROBE_SANITIZED 1
#endif
#endif
#ifndef RTPROBE_SANITIZED
#define RTPROBE_SANITIZED 0
#endif

namespace rtprobe
{
namespace
{
    // Plain thread-local pointer: no constructor, so reading it never
    // allocates, even inside malloc.
    thread_local Counts* current = nullptr;

    // Counts only on threads that currently hold a Scope. Others read nullptr and count nothing.
    void countAllocation() noexcept
    {
        if (auto* c = current)
            ++c->allocations;
    }

    void countFree (void* p) noexcept
    {
        // free(nullptr) is not counted, so frees match real releases.
        if (p != nullptr)
            if (auto* c = current)
                ++c->frees;
    }

#if ! RTPROBE_SANITIZED
    void countWait() noexcept
    {
        if (auto* c = current)
            ++c->waits;
    }

    // What JUCE's message queue uses to post (watchMessagePosts): its lock
    // and the socket that wakes the message thread, and whether the calling
    // thread is learning them now. A post takes the lock, and when it wakes
    // the message thread it lets the lock go for the socket write and takes
    // it again: that second time starts no post.
    std::atomic<const void*> postLock { nullptr };
    // -1 means no socket has been learnt yet.
    std::atomic<int> postSocket { -1 };
    // Both flags are per thread, so a post being learnt or under way on one thread does not mark
    // another thread's locks.
    thread_local bool learningPostLocks = false;
    thread_local bool relockAfterPostWrite = false;

    bool isPostLock (const void* lock) noexcept { return lock == postLock.load(); }
#endif
}

Counts& Counts::operator+= (const Counts& other)
{
    allocations += other.allocations;
    frees += other.frees;
    locks += other.locks;
    totalLockWaitMs += other.totalLockWaitMs;
    // Totals are added, but the longest wait keeps the larger of the two.
    if (other.longestLockWaitMs > longestLockWaitMs)
        longestLockWaitMs = other.longestLockWaitMs;
    waits += other.waits;
    posts += other.posts;
    return *this;
}

// The thread counts into this Scope's values until it is destroyed. The destructor clears the
// pointer instead of restoring an outer Scope, so after a nested Scope ends, nothing is counted on
// that thread.
Scope::Scope() { current = &values; }
Scope::~Scope() { current = nullptr; }

// False in sanitizer builds, where the C heap and pthread wrappers below are not compiled.
bool seesLocksAndCHeap() { return ! RTPROBE_SANITIZED; }

} // namespace rtprobe

//==============================================================================
// The C heap and the pthread locks (builds without a sanitizer)
#if ! RTPROBE_SANITIZED

extern "C"
{
    // glibc's internal entry points. The wrappers call these directly, so they never call back
    // into themselves.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size)
    {
        rtprobe::countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        rtprobe::countAllocation();
        return __libc_calloc (count, size);
    }

    // Counts both an allocation and a free. realloc(nullptr, n) counts only the allocation.
    void* realloc (void* p, size_t size)
    {
        rtprobe::countAllocation();
        rtprobe::countFree (p);
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        rtprobe::countFree (p);
        __libc_free (p);
    }

    void* memalign (size_t alignment, size_t size)
    {
        rtprobe::countAllocation();
        return __libc_memalign (alignment, size);
    }

    // Served by memalign, which takes the same two arguments.
    void* aligned_alloc (size_t alignment, size_t size)
    {
        rtprobe::countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        rtprobe::countAllocation();
        // The alignment must be a power of two and a multiple of the pointer size. On a 64-bit
        // build, 16 passes, 4 fails (4 % 8 != 0) and 24 fails (24 & 23 != 0). The allocation is
        // counted before this check.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12; // ENOMEM
    }
}

namespace
{
template <typename Fn>
Fn realFunction (const char* name)
{
    // RTLD_NEXT finds the next definition after this object in lookup order, which is the libc one
    // being wrapped.
    return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}

template <typename Fn, typename Lock, typename... Args>
int timedLock (Fn real, Lock* lock, Args... args)
{
    // While learning, the first lock the thread takes becomes the post lock. watchMessagePosts
    // must therefore make the post's lock the first one taken.
    if (rtprobe::learningPostLocks && rtprobe::postLock.load() == nullptr)
        rtprobe::postLock.store (lock);

    bool startsPost = false;
    // Runs on every thread, counted or not, so the relock flag is always cleared. A post: the
    // first lock sees the flag false and starts a post, the socket write sets the flag, and the
    // relock sees true and clears it. Each post counts one.
    if (rtprobe::isPostLock (lock))
    {
        startsPost = ! rtprobe::relockAfterPostWrite;
        rtprobe::relockAfterPostWrite = false;
    }

    auto* c = rtprobe::current;
    // Threads without a Scope get the real call with no timing.
    if (c == nullptr)
        return real (lock, args...);

    // Not counted while the clock is read.
    rtprobe::current = nullptr;
    // A trylock is counted as a lock too. Its wait is how long the call took, whether or not it
    // got the lock.
    const auto start = std::chrono::steady_clock::now();
    const auto result = real (lock, args...);
    const auto waited = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    rtprobe::current = c;

    ++c->locks;
    if (startsPost)
        ++c->posts;
    // Times are in milliseconds as doubles, so waits under a millisecond still add up.
    c->totalLockWaitMs += waited;
    if (waited > c->longestLockWaitMs)
        c->longestLockWaitMs = waited;
    return result;
}

using MutexFn = int (*) (pthread_mutex_t*);
using RwFn = int (*) (pthread_rwlock_t*);
using TimedMutexFn = int (*) (pthread_mutex_t*, const timespec*);
using ClockMutexFn = int (*) (pthread_mutex_t*, clockid_t, const timespec*);
using TimedRwFn = int (*) (pthread_rwlock_t*, const timespec*);
using ClockRwFn = int (*) (pthread_rwlock_t*, clockid_t, const timespec*);

// The futex operations that wait.
bool isFutexWait (long operation)
{
    // The mask strips the private and clock flags, so FUTEX_WAIT_PRIVATE counts as FUTEX_WAIT.
    switch (operation & FUTEX_CMD_MASK)
    {
        case FUTEX_WAIT:
        case FUTEX_WAIT_BITSET:
        case FUTEX_LOCK_PI:
        case FUTEX_LOCK_PI2:
        case FUTEX_WAIT_REQUEUE_PI:
            return true;
        default:
            return false;
    }
}
}

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* m)
    {
        // The real function is looked up once, on the first call, and kept in the function-local
        // static.
        static const auto real = realFunction<MutexFn> ("pthread_mutex_lock");
        return timedLock (real, m);
    }

    int pthread_mutex_trylock (pthread_mutex_t* m)
    {
        static const auto real = realFunction<MutexFn> ("pthread_mutex_trylock");
        return timedLock (real, m);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* l)
    {
        static const auto real = realFunction<RwFn> ("pthread_rwlock_rdlock");
        return timedLock (real, l);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* l)
    {
        static const auto real = realFunction<RwFn> ("pthread_rwlock_wrlock");
        return timedLock (real, l);
    }

    int pthread_mutex_timedlock (pthread_mutex_t* m, const timespec* until)
    {
        static const auto real = realFunction<TimedMutexFn> ("pthread_mutex_timedlock");
        return timedLock (real, m, until);
    }

    int pthread_mutex_clocklock (pthread_mutex_t* m, clockid_t clock, const timespec* until)
    {
        static const auto real = realFunction<ClockMutexFn> ("pthread_mutex_clocklock");
        return timedLock (real, m, clock, until);
    }

    int pthread_rwlock_tryrdlock (pthread_rwlock_t* l)
    {
        static const auto real = realFunction<RwFn> ("pthread_rwlock_tryrdlock");
        return timedLock (real, l);
    }

    int pthread_rwlock_trywrlock (pthread_rwlock_t* l)
    {
        static const auto real = realFunction<RwFn> ("pthread_rwlock_trywrlock");
        return timedLock (real, l);
    }

    int pthread_rwlock_timedrdlock (pthread_rwlock_t* l, const timespec* until)
    {
        static const auto real = realFunction<TimedRwFn> ("pthread_rwlock_timedrdlock");
        return timedLock (real, l, until);
    }

    int pthread_rwlock_timedwrlock (pthread_rwlock_t* l, const timespec* until)
    {
        static const auto real = realFunction<TimedRwFn> ("pthread_rwlock_timedwrlock");
        return timedLock (real, l, until);
    }

    int pthread_rwlock_clockrdlock (pthread_rwlock_t* l, clockid_t clock, const timespec* until)
    {
        static const auto real = realFunction<ClockRwFn> ("pthread_rwlock_clockrdlock");
        return timedLock (real, l, clock, until);
    }

    int pthread_rwlock_clockwrlock (pthread_rwlock_t* l, clockid_t clock, const timespec* until)
    {
        static const auto real = realFunction<ClockRwFn> ("pthread_rwlock_clockwrlock");
        return timedLock (real, l, clock, until);
    }

    //==============================================================================
    // Waits: condition variables (std::condition_variable, juce::WaitableEvent),
    // semaphores, sleeps, and futex waits made through syscall() (C++20
    // atomic waits, std::counting_semaphore). glibc's own futex calls inside
    // its locks are no calls to syscall() and are not seen here; the lock
    // itself is.

    int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
    {
        static const auto real = realFunction<int (*) (pthread_cond_t*, pthread_mutex_t*)> ("pthread_cond_wait");
        // The wait is counted on entry, before knowing whether the call blocks.
        rtprobe::countWait();
        return real (c, m);
    }

    int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const timespec* until)
    {
        static const auto real = realFunction<int (*) (pthread_cond_t*, pthread_mutex_t*, const timespec*)> ("pthread_cond_timedwait");
        rtprobe::countWait();
        return real (c, m, until);
    }

    int pthread_cond_clockwait (pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const timespec* until)
    {
        static const auto real = realFunction<int (*) (pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*)> ("pthread_cond_clockwait");
        rtprobe::countWait();
        return real (c, m, clock, until);
    }

    int sem_wait (sem_t* s)
    {
        static const auto real = realFunction<int (*) (sem_t*)> ("sem_wait");
        rtprobe::countWait();
        return real (s);
    }

    int sem_timedwait (sem_t* s, const timespec* until)
    {
        static const auto real = realFunction<int (*) (sem_t*, const timespec*)> ("sem_timedwait");
        rtprobe::countWait();
        return real (s, until);
    }

    int sem_clockwait (sem_t* s, clockid_t clock, const timespec* until)
    {
        static const auto real = realFunction<int (*) (sem_t*, clockid_t, const timespec*)> ("sem_clockwait");
        rtprobe::countWait();
        return real (s, clock, until);
    }

    // Every sleep counts as a wait, whatever its duration, zero included.
    int nanosleep (const timespec* duration, timespec* remaining)
    {
        static const auto real = realFunction<int (*) (const timespec*, timespec*)> ("nanosleep");
        rtprobe::countWait();
        return real (duration, remaining);
    }

    int clock_nanosleep (clockid_t clock, int flags, const timespec* duration, timespec* remaining)
    {
        static const auto real = realFunction<int (*) (clockid_t, int, const timespec*, timespec*)> ("clock_nanosleep");
        rtprobe::countWait();
        return real (clock, flags, duration, remaining);
    }

    int usleep (useconds_t microseconds)
    {
        static const auto real = realFunction<int (*) (useconds_t)> ("usleep");
        rtprobe::countWait();
        return real (microseconds);
    }

    ssize_t write (int fd, const void* bytes, size_t size)
    {
        static const auto real = realFunction<ssize_t (*) (int, const void*, size_t)> ("write");
        // While learning, the first file descriptor written becomes the post socket.
        if (rtprobe::learningPostLocks && rtprobe::postSocket.load() < 0)
            rtprobe::postSocket.store (fd);
        // The fd >= 0 test keeps write(-1, ...) from matching the unknown value -1.
        if (fd >= 0 && fd == rtprobe::postSocket.load())
            rtprobe::relockAfterPostWrite = true;
        return real (fd, bytes, size);
    }

    // Forwards six arguments whatever the call passed, as glibc's own
    // syscall() does: the extra ones are read and ignored by the kernel.
    long syscall (long number, ...) noexcept
    {
        static const auto real = realFunction<long (*) (long, ...)> ("syscall");
        va_list list;
        va_start (list, number);
        // args[0] is the futex address and args[1] its operation. For example, syscall(SYS_futex,
        // addr, FUTEX_WAIT_PRIVATE, value) masks to FUTEX_WAIT and counts one wait.
        long args[6];
        for (auto& arg : args)
            arg = va_arg (list, long);
        va_end (list);

        if (number == SYS_futex && isFutexWait (args[1]))
            rtprobe::countWait();
        return real (number, args[0], args[1], args[2], args[3], args[4], args[5]);
    }
}

namespace rtprobe
{
bool watchMessagePosts (void (*postOneMessage)())
{
    // A new message manager has a new queue: what was learnt before is gone.
    postLock.store (nullptr);
    postSocket.store (-1);

    // Learning is switched on only for the calling thread and only during postOneMessage. The
    // function returns whether any lock was taken in that time.
    learningPostLocks = true;
    postOneMessage();
    learningPostLocks = false;
    return postLock.load() != nullptr;
}
}

#else

namespace rtprobe
{
// Locks are not wrapped in sanitizer builds, so no post can be learnt.
bool watchMessagePosts (void (*)()) { return false; }
}

#endif

//==============================================================================
// C++ allocation, every form (sanitizer builds see only these).
namespace
{
void* allocate (std::size_t size)
{
    rtprobe::countAllocation();
#if RTPROBE_SANITIZED
    // A size of 0 becomes 1, so new of zero bytes still returns a distinct, non-null pointer.
    return std::malloc (size == 0 ? 1 : size);
#else
    return __libc_malloc (size == 0 ? 1 : size);
#endif
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    rtprobe::countAllocation();
    const auto a = (std::size_t) alignment;
    // Rounds the size up to a multiple of the alignment, which aligned_alloc requires. A size of
    // 10 at alignment 32 gives (10 + 31) / 32 * 32 = 32; a size of 0 becomes 1 and also gives 32.
    const auto rounded = ((size == 0 ? 1 : size) + a - 1) / a * a;
#if RTPROBE_SANITIZED
    return std::aligned_alloc (a, rounded);
#else
    return __libc_memalign (a, rounded);
#endif
}

void release (void* p) noexcept
{
    // Passes through countFree, so deleting nullptr is not counted.
    rtprobe::countFree (p);
#if RTPROBE_SANITIZED
    std::free (p);
#else
    __libc_free (p);
#endif
}
}

// A null result from the heap becomes std::bad_alloc, as the standard throwing form requires.
void* operator new (std::size_t size)
{
    if (auto* p = allocate (size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }
// The nothrow forms return the heap's result as it is, null included.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }

void* operator new (std::size_t size, std::align_val_t alignment)
{
    if (auto* p = allocateAligned (size, alignment))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment) { return operator new (size, alignment); }
void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept { return allocateAligned (size, alignment); }

// Every delete form goes to release. The size and alignment arguments are not needed, because each
// pointer came from malloc or memalign and is freed the same way.
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
