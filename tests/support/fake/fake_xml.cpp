/*
 * Creates XML documents that read files through a FileSystem, parse them into a node tree and
 * answer XPath queries with copies of node text. The factory and its documents share one State,
 * which carries the file system, the injected creation result and the counters. Properties are
 * stored on the document and take effect later: the DTD setting at the next Load, the namespace
 * prefixes at the next selection.
 */
#include "support/fake/fake_xml.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "support/fake/fake_xml_parser.h"
#include "support/fake/fake_xml_path.h"

namespace wisp::platform::fake {

// Shared ownership lets a document that outlives its factory still lower the live count. The file
// system is not owned and must outlive every Load. The mutex guards createResult; the counters are
// atomic and need no lock.
struct FakeXmlDocuments::State {
  FileSystem* files = nullptr;
  std::mutex mutex;
  int32_t createResult = hresult::kOk;
  std::atomic<uint64_t> creates{0};
  std::atomic<int64_t> live{0};
};

namespace {

using Text = std::u16string;
using State = FakeXmlDocuments::State;

// Files larger than this are not read (MSXML reads any size; task files are small).
constexpr uint32_t kMaxFileBytes = 16 * 1024 * 1024;

// Owns its text, so it stays usable after the document is loaded again or destroyed.
class FakeNode final : public XmlNode {
 public:
  explicit FakeNode(Text text) : text_(std::move(text)) {}
  int32_t GetText(Text* text) override {
    *text = text_;
    return hresult::kOk;
  }

 private:
  Text text_;  // the node's text, taken when it was selected
};

class FakeDocument final : public XmlDocument {
 public:
  explicit FakeDocument(std::shared_ptr<State> state) : state_(std::move(state)) { ++state_->live; }
  ~FakeDocument() override { --state_->live; }
  // A copy would lower the live count on destruction without having raised it.
  FakeDocument(const FakeDocument&) = delete;
  FakeDocument& operator=(const FakeDocument&) = delete;

  // Loading is always synchronous here, so the setting changes nothing.
  int32_t SetAsync(bool) override { return hresult::kOk; }
  int32_t SetValidateOnParse(bool) override { return hresult::kOk; }
  int32_t SetResolveExternals(bool) override { return hresult::kOk; }

  int32_t SetProperty(const Text& name, bool value) override {
    if (name != u"ProhibitDTD") return hresult::kFail;
    prohibitDtd_ = value;
    return hresult::kOk;
  }
  int32_t SetProperty(const Text& name, const Text& value) override {
    if (name != u"SelectionNamespaces") return hresult::kFail;
    // Parsed into a local map first, so a malformed value leaves the earlier prefixes in force.
    std::map<Text, Text> prefixes;
    if (!xml::ReadSelectionNamespaces(value, &prefixes)) return hresult::kFail;
    prefixes_ = std::move(prefixes);
    return hresult::kOk;
  }

  int32_t Load(const Text& path, bool* loaded) override {
    // The old tree goes first: after a failed load, selections find nothing instead of stale
    // nodes.
    document_.reset();
    std::vector<uint8_t> bytes;
    if (state_->files->ReadFileBytes(path, kMaxFileBytes, &bytes) == error::kSuccess)
      document_ = xml::ParseDocument(bytes, prohibitDtd_);
    *loaded = document_ != nullptr;
    return *loaded ? hresult::kOk : hresult::kFalse;
  }

  int32_t SelectSingleNode(const Text& xpath, std::unique_ptr<XmlNode>* node) override {
    std::vector<xml::LocationPath> paths;
    // Read before the document is looked at, so a bad expression fails even when nothing is
    // loaded.
    if (!xml::ReadExpression(xpath, prefixes_, &paths)) return hresult::kFail;
    const xml::Node* first = document_ ? xml::Evaluate(*document_, paths) : nullptr;
    if (first == nullptr) {
      node->reset();
      return hresult::kFalse;
    }
    Text text;
    xml::CollectText(*first, text);
    *node = std::make_unique<FakeNode>(xml::TrimXmlSpace(text));
    return hresult::kOk;
  }

 private:
  std::shared_ptr<State> state_;
  bool prohibitDtd_ = true;  // MSXML 6's default
  std::map<Text, Text> prefixes_;
  std::unique_ptr<xml::Node> document_;
};

}  // namespace

FakeXmlDocuments::FakeXmlDocuments(FileSystem& files) : state_(std::make_shared<State>()) {
  state_->files = &files;
}

FakeXmlDocuments::~FakeXmlDocuments() = default;

void FakeXmlDocuments::SetCreateResult(int32_t result) {
  std::lock_guard lock(state_->mutex);
  state_->createResult = result;
}

uint64_t FakeXmlDocuments::CreateCount() const { return state_->creates; }
int64_t FakeXmlDocuments::LiveDocumentCount() const { return state_->live; }

int32_t FakeXmlDocuments::CreateDocument(std::unique_ptr<XmlDocument>* document) {
  // Counted before the injected result is checked, so failed attempts count too.
  ++state_->creates;
  {
    std::lock_guard lock(state_->mutex);
    if (!hresult::Succeeded(state_->createResult)) return state_->createResult;
  }
  *document = std::make_unique<FakeDocument>(state_);
  return hresult::kOk;
}

}  // namespace wisp::platform::fake
