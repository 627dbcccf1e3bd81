#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

// Small COM objects for the WebView2 SDK's handler interfaces, which the SDK leaves to the
// program to implement.
namespace tindlemarsh::shell::webview2_com {

// An SDK handler interface whose Invoke calls `call`.
template <typename Interface, const IID& kId, typename... Arguments>
class Handler final : public Interface {
 public:
  using Call = std::function<HRESULT(Arguments...)>;
  // Reference count 1: the caller hands that one to the SDK, or releases it.
  static Interface* make(Call call) { return new Handler(std::move(call)); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (id == IID_IUnknown || id == kId) {
      AddRef();
      *object = static_cast<Interface*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override { return call_(arguments...); }

 private:
  explicit Handler(Call call) : call_(std::move(call)) {}
  Call call_;
  std::atomic<ULONG> references_{1};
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

}  // namespace tindlemarsh::shell::webview2_com
