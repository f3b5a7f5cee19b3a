#pragma once
// A heap-backed stand-in for std::optional in tests that end handle lifetimes at
// chosen moments. g++ 12 at -O2 reports false "maybe uninitialized" warnings for
// handles kept in std::optional; a unique_ptr-backed slot avoids them.

#include <memory>
#include <utility>

namespace quorvel_test {

template <class T>
class Slot {
  public:
    Slot() = default;
    explicit Slot(const T& value) : value_(std::make_unique<T>(value)) {}
    template <class... Args>
    explicit Slot(std::in_place_t, Args&&... args)
        : value_(std::make_unique<T>(std::forward<Args>(args)...)) {}

    template <class... Args>
    T& emplace(Args&&... args) {
        value_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *value_;
    }
    void reset() { value_.reset(); }
    bool has_value() const { return value_ != nullptr; }
    T& operator*() const { return *value_; }
    T* operator->() const { return value_.get(); }

  private:
    std::unique_ptr<T> value_;
};

}  // namespace quorvel_test
