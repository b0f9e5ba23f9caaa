#pragma once

#include "capture/video/decklink/DeckLinkAPI.h"

#include <utility>

namespace kb::dl {

// Owns one reference on a DeckLink object and releases it when it goes. Not thread-safe
// itself; the object's own count is.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(const Ref& other) : object_(other.object_)
    {
        if (object_)
            object_->AddRef();
    }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ~Ref() { reset(); }
    Ref& operator=(Ref other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }

    // Takes over a reference the caller holds (what the driver hands out).
    static Ref adopt(T* object)
    {
        Ref ref;
        ref.object_ = object;
        return ref;
    }
    // Takes a reference of its own.
    static Ref retain(T* object)
    {
        if (object)
            object->AddRef();
        return adopt(object);
    }

    void reset()
    {
        if (T* object = std::exchange(object_, nullptr))
            object->Release();
    }
    // For out-parameters: releases what it held and gives the slot to fill.
    T** put()
    {
        reset();
        return &object_;
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// Asks `object` for another of its interfaces; null when it has none.
template <class To, class From>
Ref<To> query(From* object, const InterfaceID& iid)
{
    void* result = nullptr;
    if (!object || object->QueryInterface(iid, &result) != kOK || !result)
        return nullptr;
    return Ref<To>::adopt(static_cast<To*>(result));
}

} // namespace kb::dl
