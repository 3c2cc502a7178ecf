#pragma once
// Reference-counted objects and the counted handle that holds them.

#include <cstddef>
#include <utility>

namespace Core {

// Root of every reference-counted object. The count starts at 0; the release
// that brings it back to 0 deletes the object. Single-threaded: nothing is atomic.
class Countable {
public:
    Countable() = default;
    Countable(const Countable&) : count_(0) {}
    Countable& operator=(const Countable&) { return *this; }
    virtual ~Countable() = default;

    int retain() { return ++count_; }
    // Several counts at once (for a caller handing out many handles).
    int retain(int times) { return count_ += times; }
    int release() {
        int n = --count_;
        if (n == 0) delete this;
        return n;
    }
    int refCount() const { return count_; }

private:
    int count_ = 0;
};

// The counted handle. Copying retains, destruction releases. Assigning an empty
// handle leaves the target holding what it held: a handle is emptied only by
// reset() or by its destruction.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : p_(p) { if (p_) p_->retain(); }
    Ref(const Ref& o) : p_(o.p_) { if (p_) p_->retain(); }
    template <class U>
    Ref(const Ref<U>& o) : p_(o.get()) { if (p_) p_->retain(); }
    ~Ref() { reset(); }

    // A handle taking over one count its caller has already added to p.
    static Ref adopt(T* p) {
        Ref r;
        r.p_ = p;
        return r;
    }

    Ref& operator=(const Ref& o) { assign(o.p_); return *this; }
    template <class U>
    Ref& operator=(const Ref<U>& o) { assign(o.get()); return *this; }

    void reset() {
        T* old = p_;
        p_ = nullptr;
        if (old) old->release();
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool empty() const { return p_ == nullptr; }

    template <class U>
    bool operator==(const Ref<U>& o) const { return p_ == o.get(); }
    template <class U>
    bool operator!=(const Ref<U>& o) const { return p_ != o.get(); }

private:
    void assign(T* p) {
        if (p == nullptr || p == p_) return;
        // Retain the new object before releasing the old one: the old object
        // may be what keeps the new one alive.
        p->retain();
        T* old = p_;
        p_ = p;
        if (old) old->release();
    }

    T* p_ = nullptr;
};

// Runtime-checked conversion between handles; empty when the object is not a T.
template <class T, class U>
Ref<T> dynamicRef(const Ref<U>& r) {
    return Ref<T>(dynamic_cast<T*>(r.get()));
}

} // namespace Core
