#pragma once
// Counted object handles. A handle points at a package (object pointer, strong and
// weak counts, a lock of its own, and how to destroy the object); packages of
// different static types that refer to one object share one SmartCount, so the object
// is destroyed exactly once, when the last strong handle of any type goes.
//
//   Smart_Ptr<Rec> a(new Rec);        // owns the Rec
//   Smart_Ptr<Rec> b = a;             // shares it
//   Ref_Ptr<Rec> w(a);                // keeps the package, not the object
//   Smart_Ptr<Rec> c(w);              // strong again while the object lives, else null
//
// Thread-safety: distinct handle objects on one package may be copied and dropped from
// any threads. Lock order: package lock, then the counter's lock. One handle variable
// is not guarded. The object is destroyed inside Release with the package lock held,
// so an object may drop a weak reference to its own package from its destructor.
// Packages, counters and their locks are recycled through the block pool.

#include <cstdint>
#include <memory>
#include <utility>

#include <quorvel/platform/block_pool.h>
#include <quorvel/platform/critical_sec.h>

namespace SMART_PTR_Quorvel {

// Shared strong count of one object over every package that refers to it.
// Counters come from the block pool, like packages and locks.
class SmartCount : public PLATFORM_Quorvel::PoolAllocated {
  public:
    SmartCount() : lock(CRITICAL_SEC_Quorvel::FactoryCriticalSecCreate()) {}
    ~SmartCount() {
        if (!lockInside) {
            delete lock;
        }
    }
    SmartCount(const SmartCount&) = delete;
    SmartCount& operator=(const SmartCount&) = delete;

    // Deletes a counter of either class (SmartCount or SmartCountWithLock).
    static void Dispose(SmartCount* counter);

    int32_t count = 1;  // guarded by lock

  protected:
    // A counter whose lock the derived class holds inside.
    explicit SmartCount(CRITICAL_SEC_Quorvel::ICriticalSec* ownLock)
        : lockInside(true), lock(ownLock) {}

  private:
    bool lockInside = false;

  public:
    CRITICAL_SEC_Quorvel::ICriticalSec* lock;  // owned
};

// A counter made in one block with its lock.
class SmartCountWithLock final : public SmartCount {
  public:
    SmartCountWithLock() : SmartCount(&ownLock) {}

  private:
    CRITICAL_SEC_Quorvel::CCriticalSecWin32 ownLock;
};

inline void SmartCount::Dispose(SmartCount* counter) {
    if (counter != nullptr && counter->lockInside) {
        delete static_cast<SmartCountWithLock*>(counter);
    } else {
        delete counter;
    }
}

template <class T>
class Smart_Ptr;
template <class T>
class Ref_Ptr;

// Packages of every kind come from the block pool (sized by the dynamic type).
template <class T>
class Package : public PLATFORM_Quorvel::PoolAllocated {
  public:
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;
    // Deletes the lock only; neither the object nor the counter.
    virtual ~Package() { delete lock; }
    // Drops one strong reference; destroys the object when the shared count reaches 0.
    virtual void Release() = 0;

    T* Object() const { return object; }

  protected:
    explicit Package(T* obj) : object(obj) {
        std::unique_ptr<SmartCount> ownCounter(new SmartCount);
        lock = CRITICAL_SEC_Quorvel::FactoryCriticalSecCreate();
        counter = ownCounter.release();
    }
    // A package whose counter and lock the derived class provides.
    Package(T* obj, SmartCount* ownCounter, CRITICAL_SEC_Quorvel::ICriticalSec* ownLock)
        : counter(ownCounter), lock(ownLock), object(obj) {}

    // The common part of Release; DestroyObject is the kind-specific disposal.
    template <class DestroyFn>
    void ReleaseStrong(DestroyFn destroyObject) {
        bool dead = false;
        lock->Enter();
        try {
            counter->lock->Enter();
            bool objectGone = --counter->count == 0;
            counter->lock->Leave();
            if (objectGone) {
                SmartCount::Dispose(counter);
                counter = nullptr;
                destroyObject();  // still under the package lock
            }
        } catch (...) {
            dead = --strongCount == 0 && weakCount == 0;
            lock->Leave();
            if (dead) {
                delete this;
            }
            throw;
        }
        dead = --strongCount == 0 && weakCount == 0;
        lock->Leave();
        if (dead) {
            delete this;
        }
    }

  private:
    template <class U>
    friend class Smart_Ptr;
    template <class U>
    friend class Ref_Ptr;

    void AddStrongLocked() {
        counter->lock->Enter();
        ++counter->count;
        counter->lock->Leave();
        ++strongCount;
    }
    void AddStrong() {
        CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
        AddStrongLocked();
    }
    // A strong reference while the object lives; false once the package has expired.
    bool TryAddStrong() {
        CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
        if (strongCount == 0) {
            return false;
        }
        AddStrongLocked();
        return true;
    }
    void AddWeak() {
        CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
        ++weakCount;
    }
    void DropWeak() {
        lock->Enter();
        bool dead = --weakCount == 0 && strongCount == 0;
        lock->Leave();
        if (dead) {
            delete this;
        }
    }
    // After a successful down-cast: give up the own counter, count on the source's.
    void ShareCounter(SmartCount* shared) {
        {
            CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(shared->lock);
            ++shared->count;
        }
        SmartCount::Dispose(counter);
        counter = shared;
    }

  protected:
    SmartCount* counter = nullptr;  // shared after a down-cast; unused once expired
    int32_t strongCount = 1;        // guarded by lock
    int32_t weakCount = 0;          // guarded by lock
    CRITICAL_SEC_Quorvel::ICriticalSec* lock = nullptr;
    T* object;
};

// Destroys the object with delete when the last strong reference goes.
template <class T>
class PackageWithoutDestroy : public Package<T> {
  public:
    explicit PackageWithoutDestroy(T* obj) : Package<T>(obj) {}
    void Release() override {
        this->ReleaseStrong([this] { delete this->object; });
    }
};

// PackageWithoutDestroy made together with its lock, and its counter with the counter's
// lock: two allocations instead of four.
template <class T>
class PackageTogether final : public Package<T> {
  public:
    explicit PackageTogether(T* obj) : Package<T>(obj, new SmartCountWithLock, &ownLock) {}
    ~PackageTogether() override { this->lock = nullptr; }  // the lock is a member
    void Release() override {
        this->ReleaseStrong([this] { delete this->object; });
    }

  private:
    CRITICAL_SEC_Quorvel::CCriticalSecWin32 ownLock;
};

// Calls a routine with the object pointer (also a null one) when the last strong
// reference goes.
template <class T>
class PackageWithDestroy : public Package<T> {
  public:
    using Routine = void (*)(T*);
    PackageWithDestroy(T* obj, Routine routine) : Package<T>(obj), destroy(routine) {}
    void Release() override {
        this->ReleaseStrong([this] { destroy(this->object); });
    }

  private:
    Routine destroy;
};

// The do-nothing routine of null handles, one per instance.
template <class T>
void DestroyNothing(T*) {}

// The package every handle emptied by a take-over shares: a null object, never counted
// and never destroyed, so that emptying a handle allocates nothing and its later release
// costs no lock. Copies of such a handle share it too and are null handles like any other.
template <class T>
class PackageImmortalNull final : public Package<T> {
  public:
    static Package<T>* Get() {
        static Package<T>* const shared = new PackageImmortalNull;
        return shared;
    }
    void Release() override {}

  private:
    PackageImmortalNull() : Package<T>(nullptr) {}
};

// Tag of the constructor whose package is made with its locks inside.
struct MadeTogether {};
inline constexpr MadeTogether madeTogether{};

// Tag of the constructor that takes another handle's reference over.
struct TakeOver {};
inline constexpr TakeOver takeOver{};

// Tag selecting the run-time checked down-cast constructors.
struct DynamicCast {};
inline constexpr DynamicCast dynamicCast{};

template <class T>
class Smart_Ptr {
  public:
    using Routine = void (*)(T*);

    // A null handle: its own package, a null object, the do-nothing routine.
    Smart_Ptr() : package(new PackageWithDestroy<T>(nullptr, &DestroyNothing<T>)) {}

    // Takes ownership of `obj` (destroyed with delete).
    explicit Smart_Ptr(T* obj) : package(MakePackage(obj)) {}

    // Takes ownership of `obj` as Smart_Ptr(obj) does, in a package made with its lock
    // inside and a counter made with its own: two allocations instead of four.
    Smart_Ptr(T* obj, MadeTogether) : package(MakePackageTogether(obj)) {}

    // Takes ownership of `obj`; `routine(obj)` disposes of it.
    Smart_Ptr(T* obj, Routine routine) : package(MakePackage(obj, routine)) {}

    Smart_Ptr(const Smart_Ptr& other) : package(other.package) { package->AddStrong(); }

    // Takes the reference of `other` over, without a count changing hands; `other` is left a
    // null handle.
    Smart_Ptr(Smart_Ptr& other, TakeOver) : package(other.package) {
        other.package = PackageImmortalNull<T>::Get();
    }

    // Run-time checked down-cast from a handle to a base class of T. On success the new
    // package shares the source's counter; otherwise the result is an independent null.
    template <class Base>
    Smart_Ptr(const Smart_Ptr<Base>& source, DynamicCast)
        : package(
              ShareIfCast(new PackageWithoutDestroy<T>(dynamic_cast<T*>(source.get())), source)) {}
    template <class Base>
    Smart_Ptr(const Smart_Ptr<Base>& source, DynamicCast, Routine routine)
        : package(ShareIfCast(new PackageWithDestroy<T>(dynamic_cast<T*>(source.get()), routine),
                              source)) {}

    // Strong handle from a weak one: shares the object while it lives, else a new null.
    explicit Smart_Ptr(const Ref_Ptr<T>& weak)
        : package(weak.package->TryAddStrong()
                      ? weak.package
                      : new PackageWithDestroy<T>(nullptr, &DestroyNothing<T>)) {}

    Smart_Ptr& operator=(const Smart_Ptr& other) {
        if (other.package == package) {
            return *this;  // one reference added and one dropped on the same package
        }
        Package<T>* old = package;
        other.package->AddStrong();  // first, so that self-assignment is harmless
        package = other.package;
        old->Release();
        return *this;
    }

    ~Smart_Ptr() noexcept(false) { package->Release(); }

    T* get() const { return package->Object(); }
    T* operator->() const { return package->Object(); }
    T& operator*() const { return *package->Object(); }
    bool isNull() const { return package->Object() == nullptr; }

  private:
    template <class U>
    friend class Smart_Ptr;
    template <class U>
    friend class Ref_Ptr;

    static Package<T>* MakePackage(T* obj) {
        try {
            return new PackageWithoutDestroy<T>(obj);
        } catch (...) {
            delete obj;
            throw;
        }
    }
    static Package<T>* MakePackageTogether(T* obj) {
        try {
            return new PackageTogether<T>(obj);
        } catch (...) {
            delete obj;
            throw;
        }
    }
    static Package<T>* MakePackage(T* obj, Routine routine) {
        try {
            return new PackageWithDestroy<T>(obj, routine);
        } catch (...) {
            routine(obj);
            throw;
        }
    }
    template <class Base>
    static Package<T>* ShareIfCast(Package<T>* made, const Smart_Ptr<Base>& source) {
        if (made->Object() != nullptr) {
            made->ShareCounter(source.package->counter);
        }
        return made;
    }

    Package<T>* package;  // never null
};

// Weak handle: keeps the package alive, not the object.
template <class T>
class Ref_Ptr {
  public:
    // A weak handle that never yields an object (its package is already expired).
    Ref_Ptr() : Ref_Ptr(Smart_Ptr<T>()) {}
    explicit Ref_Ptr(const Smart_Ptr<T>& strong) : package(strong.package) { package->AddWeak(); }
    Ref_Ptr(const Ref_Ptr& other) : package(other.package) { package->AddWeak(); }
    Ref_Ptr& operator=(const Ref_Ptr& other) {
        Package<T>* old = package;
        other.package->AddWeak();
        package = other.package;
        old->DropWeak();
        return *this;
    }
    ~Ref_Ptr() { package->DropWeak(); }

    Smart_Ptr<T> lock() const { return Smart_Ptr<T>(*this); }

  private:
    template <class U>
    friend class Smart_Ptr;

    Package<T>* package;  // never null
};

}  // namespace SMART_PTR_Quorvel
