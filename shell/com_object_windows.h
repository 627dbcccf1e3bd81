#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <utility>

// Small COM objects of the program's own, for the interfaces the WebView2 SDK leaves to the
// program to implement (its handlers and options).
namespace tindlemarsh::shell::com {

// What every such object shares: a reference count that starts at 1 (the creator's) and
// deletes the object at 0, and QueryInterface over the interfaces it offers.
template <typename... Interfaces>
class Object : public Interfaces... {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  struct Offer {
    const IID& id;
    void* object;
  };
  virtual ~Object() = default;

  // The offered interface of `id`; IUnknown is the first offered.
  HRESULT offer(REFIID id, void** object, std::initializer_list<Offer> offers) {
    if (object == nullptr) return E_POINTER;
    for (const auto& offered : offers) {
      if (id == offered.id || (id == IID_IUnknown && &offered == offers.begin())) {
        AddRef();
        *object = offered.object;
        return S_OK;
      }
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

 private:
  std::atomic<ULONG> references_{1};
};

// An SDK handler interface whose Invoke calls `call`.
template <typename Interface, const IID& kId, typename... Arguments>
class Handler final : public Object<Interface> {
 public:
  using Call = std::function<HRESULT(Arguments...)>;
  // Reference count 1: the caller hands that one to the SDK, or releases it.
  static Interface* make(Call call) { return new Handler(std::move(call)); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    return this->offer(id, object, {{kId, static_cast<Interface*>(this)}});
  }
  HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override { return call_(arguments...); }

 private:
  explicit Handler(Call call) : call_(std::move(call)) {}
  Call call_;
};

// An interface pointer that releases what it holds.
template <typename Interface>
class Ref {
 public:
  Ref() = default;
  explicit Ref(Interface* adopted) : object_(adopted) {}
  ~Ref() { reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  void reset() {
    if (object_ != nullptr) std::exchange(object_, nullptr)->Release();
  }
  // Keeps its own reference to `object`.
  static Ref share(Interface* object) {
    if (object != nullptr) object->AddRef();
    return Ref(object);
  }
  Interface** out() {
    reset();
    return &object_;
  }
  Interface* get() const { return object_; }
  Interface* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  Interface* object_ = nullptr;
};

}  // namespace tindlemarsh::shell::com
