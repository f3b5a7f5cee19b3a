#pragma once
// Counted arrays of char or wchar_t. A handle points at a package that owns a heap
// array (made with new[]) and counts the handles sharing it; no weak references, no
// shared counter. Every array the library makes is a NUL-terminated text.
// Thread-safety: distinct handles on one package may be copied and released from any
// thread (the count changes under the package lock, or atomically in a package made
// without one); one handle variable is not guarded.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include <quorvel/platform/block_pool.h>
#include <quorvel/platform/critical_sec.h>

namespace SMART_ARRAY_Quorvel {

// Packages come from the block pool (sized by the dynamic type); arrays do not.
template <class T>
class Package : public PLATFORM_Quorvel::PoolAllocated {
  public:
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;
    virtual ~Package() { delete lock; }  // the lock only; the array goes in Release
    virtual void Release() = 0;

    T* Array() const { return array; }
    // The array's elements where the package knows them (an array made together with
    // its package, or a stand-in for one); 0 when it does not.
    size_t Room() const { return room; }
    void AddRef() {
        if (lock == nullptr) {
            Counted().fetch_add(1, std::memory_order_relaxed);
            return;
        }
        CRITICAL_SEC_Quorvel::CriticalSecHamdle hold(lock);
        ++count;
    }

  protected:
    explicit Package(T* arr) : lock(CRITICAL_SEC_Quorvel::FactoryCriticalSecCreate()), array(arr) {}
    // A package without a lock, whose count changes by atomic operations alone; its array
    // is the derived class's to provide and dispose of.
    explicit Package(T* arr, std::nullptr_t) : lock(nullptr), array(arr) {}

    // Without a lock, a count of 1 read here is this handle's alone: no other handle is
    // left to copy it, so the package goes without a locked decrement.
    template <class FreeFn>
    void ReleaseRef(FreeFn freeArray) {
        if (lock == nullptr) {
            if (Counted().load(std::memory_order_acquire) == 1 ||
                Counted().fetch_sub(1, std::memory_order_acq_rel) == 1) {
                freeArray();
                delete this;
            }
            return;
        }
        lock->Enter();
        bool last = --count == 0;
        if (last) {
            freeArray();  // under the lock
        }
        lock->Leave();
        if (last) {
            delete this;
        }
    }

    // The count as an atomic, for a package without a lock.
    std::atomic_ref<int32_t> Counted() { return std::atomic_ref<int32_t>(count); }
    // Records the array's elements (0, and any number beyond 32 bits: not known).
    void KnowRoom(size_t elements) {
        room = elements <= UINT32_MAX ? static_cast<uint32_t>(elements) : 0;
    }

    int32_t count = 1;                         // guarded by lock; atomic without one
    uint32_t room = 0;                         // set before the package is shared
    CRITICAL_SEC_Quorvel::ICriticalSec* lock;  // owned; null: the count is atomic
    T* array;
};

// The room's count fills the space after the count: a package is four words, as without it.
static_assert(sizeof(Package<wchar_t>) == 4 * sizeof(void*));

template <class T>
class PackageWithoutDestroy : public Package<T> {
  public:
    explicit PackageWithoutDestroy(T* arr) : Package<T>(arr) {}
    void Release() override {
        this->ReleaseRef([this] { delete[] this->array; });
    }
};

template <class T>
class PackageWithDestroy;

// Only for wide arrays, and only used for null handles with a do-nothing routine.
template <>
class PackageWithDestroy<wchar_t> : public Package<wchar_t> {
  public:
    using Routine = void (*)(wchar_t*);
    PackageWithDestroy(wchar_t* arr, Routine routine) : Package<wchar_t>(arr), destroy(routine) {}
    void Release() override {
        ReleaseRef([this] { destroy(array); });
    }

  private:
    Routine destroy;
};

inline void DestroyNothing(wchar_t*) {}

// A package made together with its array in one block, counting without a lock: one
// allocation for a counted array. The array of `elements` elements follows the package
// and goes with it.
template <class T>
class PackageWithRoom final : public Package<T> {
  public:
    static PackageWithRoom* Make(size_t elements) {
        void* block = ::operator new(sizeof(PackageWithRoom) + elements * sizeof(T));
        auto* made = ::new (block) PackageWithRoom();
        made->KnowRoom(elements);
        return made;
    }
    void Release() override {
        this->ReleaseRef([] {});
    }
    static void operator delete(void* block) { ::operator delete(block); }

  private:
    static_assert(alignof(T) <= alignof(Package<T>));
    PackageWithRoom() : Package<T>(reinterpret_cast<T*>(this + 1), nullptr) {}
};

template <class T>
class Smart_Array {
  public:
    // A null array handle.
    Smart_Array() : package(MakePackage(nullptr)) {}
    // Takes ownership of an array made with new[].
    explicit Smart_Array(T* arr) : package(MakePackage(arr)) {}
    Smart_Array(const Smart_Array& other) : package(other.package) { package->AddRef(); }
    Smart_Array& operator=(const Smart_Array& other) {
        if (other.package == package) {
            return *this;  // one reference added and one dropped on the same package
        }
        Package<T>* old = package;
        other.package->AddRef();  // first, so that self-assignment is harmless
        package = other.package;
        old->Release();
        return *this;
    }
    // Takes over the other handle's array and leaves it this handle's old one, which goes
    // with it: no count changes hands, as a temporary's text is taken over.
    Smart_Array& operator=(Smart_Array&& other) noexcept {
        std::swap(package, other.package);
        return *this;
    }
    ~Smart_Array() { package->Release(); }

    // A handle to a new array of `elements` elements, not initialised, for the caller to
    // fill before the handle is shared; made in one allocation with its package.
    static Smart_Array WithRoom(size_t elements) {
        return Smart_Array(PackageWithRoom<T>::Make(elements));
    }

    // A null wide handle made with the do-nothing routine; behaves as any null handle.
    static Smart_Array NullWithRoutine() requires std::is_same_v<T, wchar_t> {
        return Smart_Array(new PackageWithDestroy<wchar_t>(nullptr, &DestroyNothing));
    }

    T* get() const { return package->Array(); }
    // The array's elements where its package knows them (WithRoom), else 0. A text in it
    // ends at its first 0 element, at the latest at the last one.
    size_t Room() const { return package->Room(); }
    bool isNull() const { return package->Array() == nullptr; }
    T& operator[](int32_t i) const { return package->Array()[i]; }

  protected:
    // Adopts a package made by a derived handle (for example a null with a routine).
    explicit Smart_Array(Package<T>* made) : package(made) {}
    // Another handle on `shared`, a package of any kind (for example a stand-in that
    // counts on its own for an array another handle keeps): its count goes up by one.
    explicit Smart_Array(Package<T>& shared) : package(&shared) { shared.AddRef(); }

  private:
    static Package<T>* MakePackage(T* arr) {
        try {
            return new PackageWithoutDestroy<T>(arr);
        } catch (...) {
            delete[] arr;
            throw;
        }
    }

    Package<T>* package;  // never null
};

}  // namespace SMART_ARRAY_Quorvel
