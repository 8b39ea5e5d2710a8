#pragma once

#include <utility>

namespace folioxen::testing {

// Sets an observer of the Environment of test programs for one scope and
// clears it afterwards: `set` is the setter the observer's header declares,
// and an empty observer stops the calls.
template <typename Observer, void (*set)(Observer)>
class ScopedObserver {
public:
    explicit ScopedObserver(Observer observer) { set(std::move(observer)); }
    ScopedObserver(const ScopedObserver&) = delete;
    ScopedObserver& operator=(const ScopedObserver&) = delete;
    ~ScopedObserver() { set({}); }
};

}  // namespace folioxen::testing
