/*
 * Puts an entry's publisher, or the reason there is none, into words, and does the same for the
 * kinds of host payload. The decision lies in publisherTextIn, a chain of tests where the first
 * match wins; publisherText runs it and returns a text that the caller owns.
 */
#include "ui_model/publisher_text.h"

namespace wisp {

namespace {

TextView PayloadLabel(HostPayload payload) {
  switch (payload) {
    case HostPayload::Inline: return u"Inline script";
    case HostPayload::WebAddress: return u"Web address";
    case HostPayload::NotFound: return u"Script not found";
    case HostPayload::None: break;
  }
  return {};
}

}  // namespace

// `built` is written only for a host's payload and otherwise keeps its old content, so a caller
// tells the cases apart by comparing data pointers, not by testing whether it is empty.
TextView publisherTextIn(const StartupEntry& entry, Text& built) {
  if (entry.outsideInstallation) return kOutsideInstallationText;
  if (entry.fileState == FileState::Missing) return u"File not found";
  if (entry.accessDenied) return u"Access denied";
  // The host's signature is not the payload's: the column names the payload first.
  if (entry.payload != HostPayload::None) {
    // Assignment replaces whatever an earlier call left, so one buffer can serve many entries in
    // turn.
    built = PayloadLabel(entry.payload);
    if (entry.trustStatus == TrustStatus::Signed && !entry.publisher.empty())
      built += u" (host signed by " + entry.publisher + u")";
    return built;
  }
  switch (entry.trustStatus) {
    // A signed file with no publisher name gives the empty text, just like a pending one.
    case TrustStatus::Signed: return entry.publisher;
    case TrustStatus::NotSigned: return u"Not signed";
    case TrustStatus::InvalidSignature: return u"Invalid signature";
    // A network file that did not answer could not be verified; for anything else without a
    // verifiable file the publisher is simply not known.
    case TrustStatus::Unavailable:
      return entry.fileState == FileState::Unknown ? u"Unavailable" : u"Unknown";
    case TrustStatus::Pending: break;
  }
  return {};
}

Text publisherText(const StartupEntry& entry) {
  Text built;
  const TextView text = publisherTextIn(entry, built);
  // Equal pointers mean that the view covers `built`, which can then be moved out; any other view
  // is copied. The empty view's null pointer never matches.
  return text.data() == built.data() ? std::move(built) : Text(text);
}

TextView payloadText(HostPayload payload) {
  switch (payload) {
    case HostPayload::None: break;
    case HostPayload::Inline:
      return u"inline: the host runs script or command text from its own command line, "
             u"which no signature covers";
    case HostPayload::WebAddress:
      return u"web address: the host runs what it fetches, which no signature here covers";
    case HostPayload::NotFound:
      return u"not found: the host runs a script that could not be found";
  }
  return {};
}

TextView HostPayloadName(HostPayload payload) {
  // Indexed by the enumerator's numeric value, so the names must stay in the order of the
  // enumeration. With four names, a value of 4 gives the empty view.
  constexpr TextView kNames[] = {u"None", u"Inline", u"WebAddress", u"NotFound"};
  const auto index = static_cast<size_t>(payload);
  return index < std::size(kNames) ? kNames[index] : TextView();
}

}  // namespace wisp
