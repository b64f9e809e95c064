// SPDX-License-Identifier: GPL-3.0-or-later
#include "RealtimeProbe.h"

#include <chrono>
#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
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

    void countAllocation() noexcept
    {
        if (auto* c = current)
            ++c->allocations;
    }

    void countFree (void* p) noexcept
    {
        if (p != nullptr)
            if (auto* c = current)
                ++c->frees;
    }
}

Counts& Counts::operator+= (const Counts& other)
{
    allocations += other.allocations;
    frees += other.frees;
    locks += other.locks;
    totalLockWaitMs += other.totalLockWaitMs;
    if (other.longestLockWaitMs > longestLockWaitMs)
        longestLockWaitMs = other.longestLockWaitMs;
    return *this;
}

Scope::Scope() { current = &values; }
Scope::~Scope() { current = nullptr; }

bool seesLocksAndCHeap() { return ! RTPROBE_SANITIZED; }

} // namespace rtprobe

//==============================================================================
// The C heap and the pthread locks (builds without a sanitizer)
#if ! RTPROBE_SANITIZED

extern "C"
{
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

    void* aligned_alloc (size_t alignment, size_t size)
    {
        rtprobe::countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        rtprobe::countAllocation();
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
    return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}

template <typename Fn, typename... Args>
int timedLock (Fn real, Args... args)
{
    auto* c = rtprobe::current;
    if (c == nullptr)
        return real (args...);

    // Not counted while the clock is read.
    rtprobe::current = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const auto result = real (args...);
    const auto waited = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    rtprobe::current = c;

    ++c->locks;
    c->totalLockWaitMs += waited;
    if (waited > c->longestLockWaitMs)
        c->longestLockWaitMs = waited;
    return result;
}

using MutexFn = int (*) (pthread_mutex_t*);
using RwFn = int (*) (pthread_rwlock_t*);
}

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* m)
    {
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
    return std::malloc (size == 0 ? 1 : size);
#else
    return __libc_malloc (size == 0 ? 1 : size);
#endif
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    rtprobe::countAllocation();
    const auto a = (std::size_t) alignment;
    const auto rounded = ((size == 0 ? 1 : size) + a - 1) / a * a;
#if RTPROBE_SANITIZED
    return std::aligned_alloc (a, rounded);
#else
    return __libc_memalign (a, rounded);
#endif
}

void release (void* p) noexcept
{
    rtprobe::countFree (p);
#if RTPROBE_SANITIZED
    std::free (p);
#else
    __libc_free (p);
#endif
}
}

void* operator new (std::size_t size)
{
    if (auto* p = allocate (size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }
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
