// The MSXML 6.0 DOM as the logic reads task files with it: a document (DOMDocument60,
// IXMLDOMDocument2) that is set up, loaded from a file and queried by XPath for the text of
// single nodes. Each method returns the HRESULT of the call it mirrors and writes its outputs
// only on success. The caller's thread has entered a COM apartment.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/hresult.h"

namespace wisp::platform {

// IXMLDOMNode.
class XmlNode {
 public:
  virtual ~XmlNode() = default;
  // get_text: the text content of the node and everything below it.
  [[nodiscard]] virtual int32_t GetText(std::u16string* text) = 0;
};

// IXMLDOMDocument2.
class XmlDocument {
 public:
  virtual ~XmlDocument() = default;
  [[nodiscard]] virtual int32_t SetAsync(bool async) = 0;               // put_async
  [[nodiscard]] virtual int32_t SetValidateOnParse(bool validate) = 0;  // put_validateOnParse
  [[nodiscard]] virtual int32_t SetResolveExternals(bool resolve) = 0;  // put_resolveExternals
  // setProperty with a VT_BOOL value ("ProhibitDTD") or a VT_BSTR value
  // ("SelectionNamespaces", a list of xmlns:prefix='uri' declarations).
  [[nodiscard]] virtual int32_t SetProperty(const std::u16string& name, bool value) = 0;
  [[nodiscard]] virtual int32_t SetProperty(const std::u16string& name,
                                            const std::u16string& value) = 0;
  // load(VT_BSTR path): `*loaded` is the VARIANT_BOOL result; a file that is missing, not
  // well-formed, or refused (a document type declaration under ProhibitDTD) loads false.
  [[nodiscard]] virtual int32_t Load(const std::u16string& path, bool* loaded) = 0;
  // selectSingleNode(xpath): S_OK with the first selected node in document order, S_FALSE
  // with `*node` empty when nothing is selected, a failure for an expression it refuses.
  [[nodiscard]] virtual int32_t SelectSingleNode(const std::u16string& xpath,
                                                 std::unique_ptr<XmlNode>* node) = 0;
};

class XmlDocuments {
 public:
  virtual ~XmlDocuments() = default;
  // CoCreateInstance(CLSID_DOMDocument60, in-process server, IID_IXMLDOMDocument2).
  [[nodiscard]] virtual int32_t CreateDocument(std::unique_ptr<XmlDocument>* document) = 0;
};

}  // namespace wisp::platform
