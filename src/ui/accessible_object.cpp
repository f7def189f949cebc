#include "ui/accessible_object.h"

#include <oleacc.h>

#include <new>

namespace wisp::ui {

// {618736E0-3C3D-11CF-810C-00AA00389B71}
const IID kIidAccessible = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

namespace {

BSTR MakeBstr(const Text& text) {
  return text.empty() ? nullptr
                      : SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                          static_cast<UINT>(text.size()));
}

HRESULT TextResult(const Text& text, BSTR* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = MakeBstr(text);
  return *out != nullptr ? S_OK : S_FALSE;
}

class AccessibleObject final : public IAccessible {
 public:
  explicit AccessibleObject(std::shared_ptr<AccessibleRoot::Link> link) : link_(std::move(link)) {}

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        IsEqualIID(iid, kIidAccessible)) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return left;
  }

  // IDispatch: not offered; clients use the IAccessible methods.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count != nullptr) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    if (parent == nullptr) return E_POINTER;
    *parent = nullptr;
    if (!Connected()) return RPC_E_DISCONNECTED;
    return AccessibleObjectFromWindow(link_->window, static_cast<DWORD>(OBJID_WINDOW),
                                      IID_IDispatch, reinterpret_cast<void**>(parent));
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    if (!Connected()) return RPC_E_DISCONNECTED;
    *count = link_->tree->Count();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    int index = 0;
    const HRESULT checked = ChildIndex(child, &index);
    if (checked != S_OK) return checked;
    if (index < 0) {
      AddRef();
      *out = static_cast<IDispatch*>(this);
      return S_OK;
    }
    HWND window = link_->tree->Child(index).window;
    if (window == nullptr) return S_FALSE;  // a simple element
    return AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_WINDOW), IID_IDispatch,
                                      reinterpret_cast<void**>(out));
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* out) override {
    return ItemText(child, out, [](const AccessibleItem& item) -> const Text& { return item.name; });
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* out) override {
    return ItemText(child, out, [](const AccessibleItem& item) -> const Text& { return item.value; });
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override {
    return ItemText(child, out,
                    [](const AccessibleItem& item) -> const Text& { return item.description; });
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* out) override {
    if (out != nullptr) *out = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, long* topic) override {
    if (file != nullptr) *file = nullptr;
    if (topic != nullptr) *topic = 0;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* out) override {
    return ItemText(child, out,
                    [](const AccessibleItem& item) -> const Text& { return item.shortcut; });
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* out) override {
    return ItemText(child, out,
                    [](const AccessibleItem& item) -> const Text& { return item.defaultAction; });
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* out) override {
    return ItemNumber(child, out, [](const AccessibleItem& item) { return item.role; });
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* out) override {
    return ItemNumber(child, out, [](const AccessibleItem& item) { return item.state; });
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override {
    if (out == nullptr) return E_POINTER;
    VariantInit(out);
    if (!Connected()) return RPC_E_DISCONNECTED;
    const int focused = link_->tree->FocusedChild();
    if (focused >= 0) {
      out->vt = VT_I4;
      out->lVal = focused + 1;
    } else if (GetFocus() == link_->window) {
      out->vt = VT_I4;
      out->lVal = CHILDID_SELF;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override {
    if (out == nullptr) return E_POINTER;
    VariantInit(out);
    return Connected() ? S_OK : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE accSelect(long, VARIANT) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                        VARIANT child) override {
    if (left == nullptr || top == nullptr || width == nullptr || height == nullptr) return E_POINTER;
    *left = *top = *width = *height = 0;
    int index = 0;
    const HRESULT checked = ChildIndex(child, &index);
    if (checked != S_OK) return checked;
    RECT rect = {};
    if (index < 0) {
      GetClientRect(link_->window, &rect);
    } else {
      const AccessibleChild element = link_->tree->Child(index);
      if (element.window != nullptr) {
        GetWindowRect(element.window, &rect);
        MapWindowPoints(nullptr, link_->window, reinterpret_cast<POINT*>(&rect), 2);
      } else {
        rect = {element.item.location.left, element.item.location.top,
                element.item.location.right, element.item.location.bottom};
      }
    }
    MapWindowPoints(link_->window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    *left = rect.left;
    *top = rect.top;
    *width = rect.right - rect.left;
    *height = rect.bottom - rect.top;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* out) override {
    if (out == nullptr) return E_POINTER;
    VariantInit(out);
    int index = 0;
    const HRESULT checked = ChildIndex(start, &index);
    if (checked != S_OK) return checked;
    const int count = link_->tree->Count();
    int to = -2;
    switch (direction) {
      case NAVDIR_FIRSTCHILD: to = index < 0 && count > 0 ? 0 : -2; break;
      case NAVDIR_LASTCHILD: to = index < 0 && count > 0 ? count - 1 : -2; break;
      case NAVDIR_NEXT: case NAVDIR_DOWN: case NAVDIR_RIGHT:
        to = index >= 0 && index + 1 < count ? index + 1 : -2; break;
      case NAVDIR_PREVIOUS: case NAVDIR_UP: case NAVDIR_LEFT:
        to = index > 0 ? index - 1 : -2; break;
      default: return E_INVALIDARG;
    }
    if (to < 0) return S_FALSE;
    return ChildVariant(to, out);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* out) override {
    if (out == nullptr) return E_POINTER;
    VariantInit(out);
    if (!Connected()) return RPC_E_DISCONNECTED;
    POINT point = {x, y};
    ScreenToClient(link_->window, &point);
    RECT client;
    GetClientRect(link_->window, &client);
    if (!PtInRect(&client, point)) return S_FALSE;
    const int index = link_->tree->ChildAt(point);
    if (index < 0) {
      out->vt = VT_I4;
      out->lVal = CHILDID_SELF;
      return S_OK;
    }
    return ChildVariant(index, out);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    int index = 0;
    const HRESULT checked = ChildIndex(child, &index);
    if (checked != S_OK) return checked;
    return index >= 0 && link_->tree->DoDefaultAction(index) ? S_OK : DISP_E_MEMBERNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  bool Connected() const {
    return link_->tree != nullptr && IsWindow(link_->window);
  }
  // -1 for the object itself, else the child's index; E_INVALIDARG for an id out of range.
  HRESULT ChildIndex(const VARIANT& child, int* index) {
    if (!Connected()) return RPC_E_DISCONNECTED;
    if (child.vt != VT_I4) return E_INVALIDARG;
    if (child.lVal == CHILDID_SELF) {
      *index = -1;
      return S_OK;
    }
    if (child.lVal < 1 || child.lVal > link_->tree->Count()) return E_INVALIDARG;
    *index = static_cast<int>(child.lVal) - 1;
    return S_OK;
  }
  HRESULT ChildVariant(int index, VARIANT* out) {
    HWND window = link_->tree->Child(index).window;
    if (window != nullptr) {
      IDispatch* dispatch = nullptr;
      if (SUCCEEDED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_WINDOW), IID_IDispatch,
                                               reinterpret_cast<void**>(&dispatch)))) {
        out->vt = VT_DISPATCH;
        out->pdispVal = dispatch;
        return S_OK;
      }
    }
    out->vt = VT_I4;
    out->lVal = index + 1;
    return S_OK;
  }
  AccessibleItem ItemOf(int index) {
    return index < 0 ? link_->tree->Self() : link_->tree->Child(index).item;
  }
  template <typename Field>
  HRESULT ItemText(const VARIANT& child, BSTR* out, Field field) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    int index = 0;
    const HRESULT checked = ChildIndex(child, &index);
    if (checked != S_OK) return checked;
    return TextResult(field(ItemOf(index)), out);
  }
  template <typename Field>
  HRESULT ItemNumber(const VARIANT& child, VARIANT* out, Field field) {
    if (out == nullptr) return E_POINTER;
    VariantInit(out);
    int index = 0;
    const HRESULT checked = ChildIndex(child, &index);
    if (checked != S_OK) return checked;
    out->vt = VT_I4;
    out->lVal = static_cast<LONG>(field(ItemOf(index)));
    return S_OK;
  }

  std::shared_ptr<AccessibleRoot::Link> link_;
  LONG references_ = 1;
};

}  // namespace

int AccessibleTree::ChildAt(POINT client) {
  const int count = Count();
  for (int i = 0; i < count; ++i) {
    const AccessibleChild child = Child(i);
    RECT rect = {child.item.location.left, child.item.location.top, child.item.location.right,
                 child.item.location.bottom};
    if (child.window != nullptr) {
      if (!IsWindowVisible(child.window)) continue;
      GetWindowRect(child.window, &rect);
      MapWindowPoints(nullptr, GetParent(child.window), reinterpret_cast<POINT*>(&rect), 2);
    }
    if (PtInRect(&rect, client)) return i;
  }
  return -1;
}

AccessibleRoot::AccessibleRoot(HWND window, AccessibleTree* tree)
    : link_(std::make_shared<Link>(Link{window, tree})) {}

AccessibleRoot::~AccessibleRoot() { link_->tree = nullptr; }

LRESULT AccessibleRoot::Answer(WPARAM wParam, LPARAM lParam) {
  if (static_cast<LONG>(lParam) != static_cast<LONG>(OBJID_CLIENT) || link_->tree == nullptr)
    return 0;
  auto* object = new (std::nothrow) AccessibleObject(link_);
  if (object == nullptr) return 0;
  const LRESULT result = LresultFromObject(kIidAccessible, wParam, static_cast<IAccessible*>(object));
  object->Release();  // the result holds its own reference
  return result;
}

void NotifyAccessibleFocus(HWND window, int index) {
  NotifyWinEvent(EVENT_OBJECT_FOCUS, window, OBJID_CLIENT, index + 1);
}

void NotifyAccessibleStateChange(HWND window, int index) {
  NotifyWinEvent(EVENT_OBJECT_STATECHANGE, window, OBJID_CLIENT, index + 1);
}

}  // namespace wisp::ui
