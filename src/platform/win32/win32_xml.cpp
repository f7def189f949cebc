// XmlDocuments over MSXML 6 (DOMDocument60 through IXMLDOMDocument2). Each document and node
// holds its COM interface; BSTRs and VARIANTs passed in are freed after each call.
#include <windows.h>

#include <oleauto.h>

#include "platform/win32/com_declarations.h"
#include "platform/win32/com_text.h"
#include "platform/win32/handle_owners.h"
#include "platform/win32/plain_names.h"
#include "platform/xml_documents.h"

namespace wisp::platform {

namespace {

using win32::ComPtr;

using win32::MakeBstr;
using win32::Result;
using win32::UniqueBstr;

// A VARIANT that owns what it holds.
class Variant {
 public:
  Variant() { ::VariantInit(&value_); }
  ~Variant() { ::VariantClear(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT& get() { return value_; }

 private:
  VARIANT value_;
};

class Win32Node final : public XmlNode {
 public:
  explicit Win32Node(ComPtr<IXMLDOMNode> node) : node_(std::move(node)) {}
  int32_t GetText(std::u16string* text) override {
    return win32::ReadBstr([&](BSTR* value) { return node_->get_text(value); }, text);
  }

 private:
  ComPtr<IXMLDOMNode> node_;
};

class Win32Document final : public XmlDocument {
 public:
  explicit Win32Document(ComPtr<IXMLDOMDocument2> document) : document_(std::move(document)) {}

  int32_t SetAsync(bool async) override { return Result(document_->put_async(Bool(async))); }
  int32_t SetValidateOnParse(bool validate) override {
    return Result(document_->put_validateOnParse(Bool(validate)));
  }
  int32_t SetResolveExternals(bool resolve) override {
    return Result(document_->put_resolveExternals(Bool(resolve)));
  }

  int32_t SetProperty(const std::u16string& name, bool value) override {
    UniqueBstr property = MakeBstr(name);
    if (!property) return Result(E_OUTOFMEMORY);
    Variant variant;
    variant.get().vt = VT_BOOL;
    variant.get().boolVal = Bool(value);
    return Result(document_->setProperty(property.get(), variant.get()));
  }

  int32_t SetProperty(const std::u16string& name, const std::u16string& value) override {
    UniqueBstr property = MakeBstr(name);
    if (!property) return Result(E_OUTOFMEMORY);
    Variant variant;
    variant.get().vt = VT_BSTR;
    variant.get().bstrVal = MakeBstr(value).release();  // freed by the variant
    if (variant.get().bstrVal == nullptr) return Result(E_OUTOFMEMORY);
    return Result(document_->setProperty(property.get(), variant.get()));
  }

  int32_t Load(const std::u16string& path, bool* loaded) override {
    Variant source;
    source.get().vt = VT_BSTR;
    source.get().bstrVal = MakeBstr(path).release();
    if (source.get().bstrVal == nullptr) return Result(E_OUTOFMEMORY);
    VARIANT_BOOL success = VARIANT_FALSE;
    const HRESULT result = document_->load(source.get(), &success);
    if (FAILED(result)) return Result(result);
    *loaded = success != VARIANT_FALSE;
    return Result(result);
  }

  int32_t SelectSingleNode(const std::u16string& xpath, std::unique_ptr<XmlNode>* node) override {
    UniqueBstr query = MakeBstr(xpath);
    if (!query) return Result(E_OUTOFMEMORY);
    ComPtr<IXMLDOMNode> found;
    const HRESULT result = document_->selectSingleNode(query.get(), found.put());
    if (FAILED(result)) return Result(result);
    if (found) {
      *node = std::make_unique<Win32Node>(std::move(found));
    } else {
      node->reset();
    }
    return Result(result);
  }

 private:
  static VARIANT_BOOL Bool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }
  ComPtr<IXMLDOMDocument2> document_;
};

class Win32Xml final : public XmlDocuments {
 public:
  int32_t CreateDocument(std::unique_ptr<XmlDocument>* document) override {
    ComPtr<IXMLDOMDocument2> created;
    const HRESULT result =
        ::CoCreateInstance(win32::kDomDocument60Class, nullptr, CLSCTX_INPROC_SERVER,
                           win32::kXmlDomDocument2Interface, created.putVoid());
    if (FAILED(result)) return Result(result);
    if (!created) return Result(E_POINTER);
    *document = std::make_unique<Win32Document>(std::move(created));
    return Result(result);
  }
};

}  // namespace

XmlDocuments& Win32XmlDocuments() {
  static Win32Xml documents;
  return documents;
}

}  // namespace wisp::platform
