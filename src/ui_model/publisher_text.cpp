#include "ui_model/publisher_text.h"

namespace wisp {

Text publisherText(const StartupEntry& entry) { return Text(publisherTextView(entry)); }

TextView publisherTextView(const StartupEntry& entry) {
  if (entry.fileState == FileState::Missing) return u"File not found";
  if (entry.accessDenied) return u"Access denied";
  switch (entry.trustStatus) {
    case TrustStatus::Signed: return entry.publisher;
    case TrustStatus::NotSigned: return u"Not signed";
    case TrustStatus::InvalidSignature: return u"Invalid signature";
    // A network file that did not answer could not be verified; for anything else without a
    // verifiable file the publisher is simply not known.
    case TrustStatus::Unavailable:
      return entry.fileState == FileState::Unknown ? u"Unavailable" : u"Unknown";
    case TrustStatus::Pending: break;
  }
  return TextView();
}

}  // namespace wisp
