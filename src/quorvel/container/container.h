#pragma once
// The abstract container interface of the library: Container<T>, its iterator
// Iterator<T>, the step result IteratorRet<T>, and the owner handle Container_Ptr<T,Impl>.
// T is always a counted handle (Smart_Ptr<...>); containers store copies of handles
// and every element they hand out is a new counted handle.
//
//   Container_Ptr<Smart_Ptr<Rec>, LIST::QuorList<Smart_Ptr<Rec>>> list(new LIST::QuorList<...>);
//   list->attach(rec);
//   Smart_Ptr<Iterator<Smart_Ptr<Rec>>> it = list->iterator();
//   for (IteratorRet<Smart_Ptr<Rec>> r = (*it)++; r.status == 0; r = (*it)++) { ... }
//
// Thread-safety: each implementation has one lock; every operation but isEmpty and
// Release holds it, and iterators use the same lock. A container keeps a weak handle
// to the package that owns it (selfRef) and gives each iterator a strong handle to
// itself, so it outlives its owner while iterators exist.

#include <cstdint>
#include <stdexcept>

#include <quorvel/smart/smart_ptr.h>

namespace CONTAINER {

// Iterator step statuses.
inline constexpr uint8_t ITERATOR_DELIVERED = 0;
inline constexpr uint8_t ITERATOR_NO_CURRENT = 1;
inline constexpr uint8_t ITERATOR_CHANGED = 2;
inline constexpr uint8_t ITERATOR_BEYOND_END = 3;

// The result of an iterator step: an element handle plus a status. Every result other
// than a delivered element carries a null handle made fresh for it.
template <class T>
class IteratorRet : public T {
  public:
    explicit IteratorRet(uint8_t stat) : T(), status(stat) {}
    explicit IteratorRet(const T& element) : T(element), status(ITERATOR_DELIVERED) {}

    uint8_t status;
};

template <class T>
class Iterator {
  public:
    // May throw: releasing the iterator's handle to its container can destroy the
    // container's elements, whose destructors may throw.
    virtual ~Iterator() noexcept(false) = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
    virtual bool inRange() = 0;  // on an element; takes no lock
    virtual IteratorRet<T> current() = 0;
    virtual IteratorRet<T> operator++() = 0;     // step, then deliver
    virtual IteratorRet<T> operator++(int) = 0;  // deliver, then step
    virtual IteratorRet<T> operator--() = 0;
    virtual IteratorRet<T> operator--(int) = 0;
    // 1: stand on the first element; any other value: on the last. Clears the changed mark.
    virtual void rewind(char which) = 0;
};

// The container-Release routine of owner packages and of iterators' handles.
template <class C>
void ReleaseContainer(C* container) {
    if (container != nullptr) {
        container->Release();
    }
}

template <class T, class Impl>
class Container_Ptr;

template <class T>
class Container {
  public:
    // selfRef starts on an expired package: an unowned container yields only nulls.
    Container() = default;
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;
    // Drops the weak self-reference only; elements and lock are disposed of by Release.
    // May throw in implementations that free remaining elements when deleted directly.
    virtual ~Container() noexcept(false) = default;

    virtual void Release() = 0;
    virtual void attach(T& element) = 0;
    virtual bool detach(T& probe) = 0;
    virtual bool discard(bool last) = 0;
    virtual void clear() = 0;
    virtual T pump(T& toPump) = 0;
    virtual T pop(bool last) = 0;
    virtual T find(T& probe) = 0;
    virtual T peek(bool last) = 0;
    virtual SMART_PTR_Quorvel::Smart_Ptr<Iterator<T>> iterator() = 0;
    virtual bool isEmpty() = 0;

  protected:
    // A strong handle to this container as its implementation type, sharing the owner's
    // counter. Throws std::logic_error when no strong handle owns the container: such a
    // container has nothing to keep it alive for an iterator.
    template <class Impl>
    SMART_PTR_Quorvel::Smart_Ptr<Impl> SelfHandle() {
        SMART_PTR_Quorvel::Smart_Ptr<Container<T>> strong(selfRef);
        if (strong.isNull()) {
            throw std::logic_error("iterator() needs a container owned by a Container_Ptr");
        }
        return SMART_PTR_Quorvel::Smart_Ptr<Impl>(strong, SMART_PTR_Quorvel::dynamicCast,
                                                  &ReleaseContainer<Impl>);
    }

  private:
    template <class U, class Impl>
    friend class Container_Ptr;

    SMART_PTR_Quorvel::Ref_Ptr<Container<T>> selfRef;
};

// Owner handle: an ordinary strong handle to the container plus a plain pointer to it
// as its implementation type. The last strong handle destroys it through Release.
// A null container gives a null handle (and a null `impl`).
template <class T, class Impl>
class Container_Ptr : public SMART_PTR_Quorvel::Smart_Ptr<Container<T>> {
  public:
    explicit Container_Ptr(Impl* container)
        : SMART_PTR_Quorvel::Smart_Ptr<Container<T>>(container, &ReleaseContainer<Container<T>>),
          impl(container) {
        if (container == nullptr) {
            return;
        }
        // selfRef moves from the expired package made at construction to this owner.
        SMART_PTR_Quorvel::Ref_Ptr<Container<T>> owner(*this);
        container->selfRef = owner;
    }
    Container_Ptr(const Container_Ptr&) = default;
    Container_Ptr& operator=(const Container_Ptr&) = default;
    virtual ~Container_Ptr() = default;

    Impl* impl;
};

}  // namespace CONTAINER
