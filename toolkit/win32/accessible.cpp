#include <windows.h>

#include <oleacc.h>

#include "accessible.h"  // this backend's own

#include <cwchar>
#include <string>
#include <utility>

#include "base/win32/system_library.h"

namespace ui::win32_access {
namespace {

// SetPercent writes under this name and CurrentValue reads it back, so both must use the same
// string.
constexpr wchar_t kPercentProperty[] = L"UpdaterPercent";

using win32_library::SystemLibrary;

}  // namespace

// The entry points are looked up at run time, and a missing one leaves the controls without the
// custom object. Members initialise in declaration order, so the libraries must stay above the
// pointers found in them.
struct Accessibility::Functions {
  SystemLibrary ole32{L"ole32.dll"};
  SystemLibrary oleaut32{L"oleaut32.dll"};
  SystemLibrary oleacc{L"oleacc.dll"};
  decltype(&::CoInitializeEx) coInitialize =
      ole32.Find<decltype(&::CoInitializeEx)>("CoInitializeEx");
  decltype(&::CoUninitialize) coUninitialize =
      ole32.Find<decltype(&::CoUninitialize)>("CoUninitialize");
  decltype(&::SysAllocString) sysAllocString =
      oleaut32.Find<decltype(&::SysAllocString)>("SysAllocString");
  decltype(&::CreateStdAccessibleObject) createStandard =
      oleacc.Find<decltype(&::CreateStdAccessibleObject)>("CreateStdAccessibleObject");
  decltype(&::LresultFromObject) lresultFromObject =
      oleacc.Find<decltype(&::LresultFromObject)>("LresultFromObject");
  // comStarted records that a CoUninitialize is owed; comTried keeps a failed start from being
  // repeated at every request.
  bool comStarted = false;
  bool comTried = false;

  bool Complete() const {
    return coInitialize != nullptr && coUninitialize != nullptr && sysAllocString != nullptr &&
           createStandard != nullptr && lresultFromObject != nullptr;
  }
};

namespace {

// COM objects end through Release, never through a destructor called from outside.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// A control's accessible object: ours for its name, role, state and value, the system's for
// everything else. It holds oleacc loaded for as long as a client holds it.
class ControlAccessible final : public IAccessible {
 public:
  // Takes over the caller's reference to the standard object without adding one; the destructor
  // gives it back.
  ControlAccessible(IAccessible* standard, HWND control, std::wstring name, Kind kind,
                    decltype(&::SysAllocString) sysAllocString)
      : standard_(standard),
        control_(control),
        name_(std::move(name)),
        kind_(kind),
        sysAllocString_(sysAllocString) {}
  ControlAccessible(const ControlAccessible&) = delete;
  ControlAccessible& operator=(const ControlAccessible&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(IDispatch)) ||
        IsEqualIID(riid, __uuidof(IAccessible))) {
      *out = static_cast<IAccessible*>(this);
      // Each pointer handed out carries its own reference, which the client must release.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(::InterlockedIncrement(&refs_));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the member no longer exists once the object has deleted
    // itself.
    const LONG left = ::InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IDispatch: the system's.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    return standard_->GetTypeInfoCount(count);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
    return standard_->GetTypeInfo(index, locale, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override {
    return standard_->GetIDsOfNames(riid, names, count, locale, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID locale, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                   UINT* badArgument) override {
    return standard_->Invoke(id, riid, locale, flags, params, result, exception, badArgument);
  }

  // IAccessible: ours for the control itself.
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    // Ids other than the control itself go to the standard object, here and in the value and role
    // below.
    if (!IsSelf(child)) return standard_->get_accName(child, name);
    return Text(name_, name);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    if (!IsSelf(child)) return standard_->get_accValue(child, value);
    return Text(CurrentValue(), value);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (!IsSelf(child)) return standard_->get_accRole(child, role);
    if (role == nullptr) return E_INVALIDARG;
    role->vt = VT_I4;
    // Kinds other than Progress are reported as text.
    role->lVal = kind_ == Kind::Progress ? ROLE_SYSTEM_PROGRESSBAR : ROLE_SYSTEM_TEXT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    // The standard object reports the live state first, and read-only is then added to its bits. A
    // failed or non-integer result passes through unchanged.
    const HRESULT result = standard_->get_accState(child, state);
    if (IsSelf(child) && SUCCEEDED(result) && state != nullptr && state->vt == VT_I4)
      state->lVal |= STATE_SYSTEM_READONLY;
    return result;
  }

  // The rest: the system's.
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    return standard_->get_accParent(parent);
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
    return standard_->get_accChildCount(count);
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    return standard_->get_accChild(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override {
    return standard_->get_accDescription(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* out) override {
    return standard_->get_accHelp(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
    return standard_->get_accHelpTopic(file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* out) override {
    return standard_->get_accKeyboardShortcut(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override {
    return standard_->get_accFocus(out);
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override {
    return standard_->get_accSelection(out);
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* out) override {
    return standard_->get_accDefaultAction(child, out);
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
    return standard_->accSelect(flags, child);
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                        VARIANT child) override {
    return standard_->accLocation(left, top, width, height, child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    return standard_->accNavigate(direction, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* child) override {
    return standard_->accHitTest(x, y, child);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    return standard_->accDoDefaultAction(child);
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
    return standard_->put_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    return standard_->put_accValue(child, value);
  }

 private:
  // Private, so that outside code can end the object just through Release.
  ~ControlAccessible() { standard_->Release(); }

  static bool IsSelf(const VARIANT& child) {
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
  }

  // Hands out a newly allocated string that the client frees. Empty text gives a null string with
  // S_FALSE, which tells the client there is no value and keeps it apart from a failed allocation.
  HRESULT Text(const std::wstring& text, BSTR* out) const {
    if (out == nullptr) return E_INVALIDARG;
    *out = text.empty() ? nullptr : sysAllocString_(text.c_str());
    if (!text.empty() && *out == nullptr) return E_OUTOFMEMORY;
    return text.empty() ? S_FALSE : S_OK;
  }

  // Read from the window each time: a client may keep the object while the value changes.
  std::wstring CurrentValue() const {
    // The client can still hold this object after the control is destroyed; the value is then
    // empty.
    if (!::IsWindow(control_)) return {};
    if (kind_ == Kind::Progress) {
      // Sixteen characters hold the longest int, 11 with its sign, plus the percent sign and the
      // terminator.
      wchar_t text[16];
      // The number sits in the property's handle value itself, not behind a pointer. A property
      // that was never set reads as null and gives "0%".
      std::swprintf(
          text, 16, L"%d%%",
          static_cast<int>(reinterpret_cast<INT_PTR>(::GetPropW(control_, kPercentProperty))));
      return text;
    }
    // The extra character makes room for the terminator. GetWindowTextW returns the length
    // actually copied, without the terminator, and the resize trims to that.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control_)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(control_, text.data(), static_cast<int>(text.size()))));
    // The panel shows its values after a space; a reader needs none.
    const std::size_t first = text.find_first_not_of(L' ');
    // Text made up of spaces alone counts as empty, so "  1.2" reads as "1.2" and "   " as no
    // value.
    return first == std::wstring::npos ? std::wstring() : text.substr(first);
  }

  // Starts at one for the creator, which Answer releases after packing the object.
  LONG refs_ = 1;
  IAccessible* standard_;
  HWND control_;
  std::wstring name_;
  Kind kind_;
  decltype(&::SysAllocString) sysAllocString_;
  // Members are destroyed after the destructor's body, so the standard object is released while
  // its library is still loaded.
  SystemLibrary oleacc_{L"oleacc.dll"};
};

#pragma GCC diagnostic pop

}  // namespace

// The percentage is stored as the handle value, so nothing is allocated; a later call replaces the
// earlier number.
void SetPercent(HWND control, int percent) {
  ::SetPropW(control, kPercentProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(percent)));
}

void ForgetPercent(HWND control) { ::RemovePropW(control, kPercentProperty); }

Accessibility::Accessibility() : functions_(std::make_unique<Functions>()) {}

Accessibility::~Accessibility() {
  // Runs before functions_ is destroyed, so ole32 is still loaded. COM counts starts per thread,
  // so this must happen on the thread that called Answer.
  if (functions_->comStarted) functions_->coUninitialize();
}

LRESULT Accessibility::Answer(HWND control, WPARAM wParam, LPARAM lParam, const std::wstring& name,
                              Kind kind) {
  // The object id is a negative 32-bit number that may arrive in a 64-bit lParam with or without
  // sign extension; the cast makes both forms compare equal.
  if (static_cast<LONG>(lParam) != OBJID_CLIENT) return 0;
  if (!functions_->comTried && functions_->Complete()) {
    functions_->comTried = true;
    // Handing an object out through WM_GETOBJECT needs COM on this thread.
    const HRESULT started = functions_->coInitialize(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE means COM was already running on this thread, and it still has to be balanced by an
    // uninitialise. A failure such as a different threading model must not be, so it leaves the
    // flag false.
    functions_->comStarted = started == S_OK || started == S_FALSE;
  }
  if (!functions_->comStarted) return 0;
  IAccessible* standard = nullptr;
  if (FAILED(functions_->createStandard(control, OBJID_CLIENT, __uuidof(IAccessible),
                                        reinterpret_cast<void**>(&standard))) ||
      standard == nullptr)
    return 0;
  // From here the wrapper owns the standard object, so it needs no release of its own below.
  auto* object = new ControlAccessible(standard, control, name, kind, functions_->sysAllocString);
  const LRESULT answer = functions_->lresultFromObject(__uuidof(IAccessible), wParam, object);
  object->Release();  // the answer holds its own reference
  // LresultFromObject reports failure as a negative code. Turning that into zero gives the caller
  // the same "no object" result as the earlier exits.
  return answer > 0 ? answer : 0;
}

}  // namespace ui::win32_access
