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
// Packages, counters and their locks are recycled through the block pool. A package made
// with locksWhenNeeded makes its locks at the first copy, weak handle or down-cast; until
// then its one handle is all there is, and releasing it takes no lock. MadeTogether makes
// the object and its shared counter in one heap block, which goes when the object does.

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include <quorvel/platform/block_pool.h>
#include <quorvel/platform/critical_sec.h>

namespace SMART_PTR_Quorvel {

// Tag of the constructors whose locks are made only when first needed.
struct LocksWhenNeeded {};
inline constexpr LocksWhenNeeded locksWhenNeeded{};

// The lock in `slot`, made at the first need; threads that race to make it agree on one.
inline CRITICAL_SEC_Quorvel::ICriticalSec* LockMadeOnce(
    std::atomic<CRITICAL_SEC_Quorvel::ICriticalSec*>& slot) {
    CRITICAL_SEC_Quorvel::ICriticalSec* held = slot.load(std::memory_order_acquire);
    if (held != nullptr) {
        return held;
    }
    CRITICAL_SEC_Quorvel::ICriticalSec* made = CRITICAL_SEC_Quorvel::FactoryCriticalSecCreate();
    if (slot.compare_exchange_strong(held, made, std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
        return made;
    }
    delete made;
    return held;
}

// Shared strong count of one object over every package that refers to it.
// Counters come from the block pool, like packages and locks.
class SmartCount : public PLATFORM_Quorvel::PoolAllocated {
  public:
    SmartCount() : lock(CRITICAL_SEC_Quorvel::FactoryCriticalSecCreate()) {}
    // A counter whose lock is made when first needed: when it is counted up or shared.
    explicit SmartCount(LocksWhenNeeded) : lock(nullptr) {}
    ~SmartCount() { delete lock.load(std::memory_order_relaxed); }
    SmartCount(const SmartCount&) = delete;
    SmartCount& operator=(const SmartCount&) = delete;

    CRITICAL_SEC_Quorvel::ICriticalSec* Lock() { return LockMadeOnce(lock); }
    // The lock if it has been made. Without one the counter has never been counted up nor
    // shared: its one package alone uses it.
    CRITICAL_SEC_Quorvel::ICriticalSec* LockIfMade() const {
        return lock.load(std::memory_order_acquire);
    }

    int32_t count = 1;  // guarded by lock
    // Made by MadeTogether at the start of one block with the object: the block goes with
    // the object (see DestroyMadeTogether), never by itself.
    bool withObject = false;
    std::atomic<CRITICAL_SEC_Quorvel::ICriticalSec*> lock;  // owned
};

// Where the object lies in a block made by MadeTogether: after the counter.
template <class D>
inline constexpr std::size_t kObjectAfterCounter = (sizeof(SmartCount) + alignof(D) - 1) /
                                                   alignof(D) * alignof(D);

// Destroys a counter and the object made with it in one block, and frees the block, also
// when the object's destructor throws.
template <class U>
void DestroyMadeTogether(SmartCount* counter, U* object) {
    struct FreeBlock {
        void* block;
        ~FreeBlock() { ::operator delete(block); }
    } freeBlock{counter};
    counter->~SmartCount();
    object->~U();  // virtual: the whole object, whatever handle type lets it go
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
    virtual ~Package() { delete lock.load(std::memory_order_relaxed); }
    // Drops one strong reference; destroys the object when the shared count reaches 0.
    virtual void Release() = 0;

    T* Object() const { return object; }

  protected:
    explicit Package(T* obj) : object(obj) {
        std::unique_ptr<SmartCount> ownCounter(new SmartCount);
        lock = CRITICAL_SEC_Quorvel::FactoryCriticalSecCreate();
        counter = ownCounter.release();
    }
    // A package whose lock is made when first needed (by a copy or a weak handle), with a
    // counter made by the derived class.
    Package(T* obj, SmartCount* ownCounter, LocksWhenNeeded)
        : counter(ownCounter), lock(nullptr), object(obj) {}

    CRITICAL_SEC_Quorvel::ICriticalSec* Lock() { return LockMadeOnce(lock); }

    // The common part of Release; DestroyObject is the kind-specific disposal.
    // A package whose lock was never made has never had a second handle, strong or weak:
    // nothing can run beside this release, which takes no package lock (nor makes one);
    // likewise for a counter without a lock.
    template <class DestroyFn>
    void ReleaseStrong(DestroyFn destroyObject) {
        bool dead = false;
        CRITICAL_SEC_Quorvel::ICriticalSec* own = lock.load(std::memory_order_acquire);
        if (own != nullptr) {
            own->Enter();
        }
        try {
            CRITICAL_SEC_Quorvel::ICriticalSec* counted = counter->LockIfMade();
            if (counted != nullptr) {
                counted->Enter();
            }
            bool objectGone = --counter->count == 0;
            if (counted != nullptr) {
                counted->Leave();
            }
            if (objectGone) {
                SmartCount* gone = counter;
                counter = nullptr;
                if (gone->withObject) {
                    DestroyMadeTogether(gone, object);  // still under the package lock
                } else {
                    delete gone;
                    destroyObject();  // still under the package lock
                }
            }
        } catch (...) {
            dead = --strongCount == 0 && weakCount == 0;
            if (own != nullptr) {
                own->Leave();
            }
            if (dead) {
                delete this;
            }
            throw;
        }
        dead = --strongCount == 0 && weakCount == 0;
        if (own != nullptr) {
            own->Leave();
        }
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
        CRITICAL_SEC_Quorvel::ICriticalSec* counted = counter->Lock();
        counted->Enter();
        ++counter->count;
        counted->Leave();
        ++strongCount;
    }
    void AddStrong() {
        CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(Lock());
        AddStrongLocked();
    }
    // A strong reference while the object lives; false once the package has expired.
    bool TryAddStrong() {
        CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(Lock());
        if (strongCount == 0) {
            return false;
        }
        AddStrongLocked();
        return true;
    }
    void AddWeak() {
        CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(Lock());
        ++weakCount;
    }
    void DropWeak() {
        CRITICAL_SEC_Quorvel::ICriticalSec* own = Lock();  // made by AddWeak
        own->Enter();
        bool dead = --weakCount == 0 && strongCount == 0;
        own->Leave();
        if (dead) {
            delete this;
        }
    }
    // After a successful down-cast: give up the own counter, count on the source's.
    // Should the shared counter's lock fail to be made, nothing has changed.
    void ShareCounter(SmartCount* shared) {
        {
            CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(shared->Lock());
            ++shared->count;
        }
        delete counter;
        counter = shared;
    }

  protected:
    SmartCount* counter = nullptr;  // shared after a down-cast; unused once expired
    int32_t strongCount = 1;        // guarded by lock
    int32_t weakCount = 0;          // guarded by lock
    // Owned; made in the constructor, or when first needed (LocksWhenNeeded).
    std::atomic<CRITICAL_SEC_Quorvel::ICriticalSec*> lock{nullptr};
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

// PackageWithoutDestroy whose lock and counter's lock are made only when first needed: a
// handle that is never copied, weakened nor shared costs two allocations instead of four.
template <class T>
class PackageLocksWhenNeeded final : public Package<T> {
  public:
    explicit PackageLocksWhenNeeded(T* obj)
        : Package<T>(obj, new SmartCount(locksWhenNeeded), locksWhenNeeded) {}
    // The same with a counter made by MadeTogether in one block with `obj`.
    PackageLocksWhenNeeded(T* obj, SmartCount* madeTogether)
        : Package<T>(obj, madeTogether, locksWhenNeeded) {}
    void Release() override {
        this->ReleaseStrong([this] { delete this->object; });
    }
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

    // Takes ownership of `obj` as Smart_Ptr(obj) does, in a package whose locks are made
    // only when first needed: two allocations instead of four.
    Smart_Ptr(T* obj, LocksWhenNeeded) : package(MakePackageLocksWhenNeeded(obj)) {}

    // Takes ownership of `obj`; `routine(obj)` disposes of it.
    Smart_Ptr(T* obj, Routine routine) : package(MakePackage(obj, routine)) {}

    // A handle to a new D made from `args`, as Smart_Ptr(new D(args...), locksWhenNeeded)
    // gives, with the object and its counter made in one allocation instead of two. The
    // object is destroyed (by its virtual destructor when D is not T) and the block freed
    // when the last strong handle of any type goes; a routine given to a down-cast of
    // such a handle is not called.
    template <class D, class... Args>
    static Smart_Ptr MadeTogether(Args&&... args) {
        static_assert(std::is_base_of_v<T, D> &&
                      (std::is_same_v<T, D> || std::has_virtual_destructor_v<T>));
        static_assert(alignof(D) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        void* block = ::operator new(kObjectAfterCounter<D> + sizeof(D));
        auto* counter = ::new (block) SmartCount(locksWhenNeeded);
        counter->withObject = true;
        D* obj = nullptr;
        try {
            obj = ::new (static_cast<char*>(block) + kObjectAfterCounter<D>)
                D(std::forward<Args>(args)...);
        } catch (...) {
            counter->~SmartCount();
            ::operator delete(block);
            throw;
        }
        Package<T>* made = nullptr;
        try {
            made = new PackageLocksWhenNeeded<T>(obj, counter);
        } catch (...) {
            DestroyMadeTogether(counter, static_cast<T*>(obj));
            throw;
        }
        return Smart_Ptr(made, Adopt{});
    }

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

    // Adopts a package just made.
    struct Adopt {};
    Smart_Ptr(Package<T>* made, Adopt) : package(made) {}

    static Package<T>* MakePackage(T* obj) {
        try {
            return new PackageWithoutDestroy<T>(obj);
        } catch (...) {
            delete obj;
            throw;
        }
    }
    static Package<T>* MakePackageLocksWhenNeeded(T* obj) {
        try {
            return new PackageLocksWhenNeeded<T>(obj);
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
            try {
                made->ShareCounter(source.package->counter);
            } catch (...) {
                delete made->counter;
                delete made;  // the object is the source's
                throw;
            }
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
