// Task files as the Task Scheduler writes them, for the tests of the offline task reader.
#pragma once

#include "util/text.h"

namespace wisp::test {

inline constexpr char16_t kUtf16Prolog[] = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n";

// A task document around the given triggers, settings and actions, and principals when given.
inline Text TaskXml(const Text& triggers, const Text& actions, const Text& settings = {},
                    const Text& prolog = kUtf16Prolog, const Text& principals = {}) {
  return prolog +
         u"<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
         u"  <RegistrationInfo><Author>Vendor</Author></RegistrationInfo>\r\n" +
         (principals.empty() ? Text() : u"  <Principals>" + principals + u"</Principals>\r\n") +
         u"  <Triggers>" + triggers + u"</Triggers>\r\n"
         u"  <Settings>" + settings + u"</Settings>\r\n"
         u"  <Actions Context=\"Author\">" + actions + u"</Actions>\r\n"
         u"</Task>\r\n";
}

}  // namespace wisp::test
