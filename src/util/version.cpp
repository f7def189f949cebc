/*
 * Turns the build's WISP_VERSION string into UTF-16 text by literal concatenation.
 */
#include "util/version.h"

#ifndef WISP_VERSION
#error "The build passes WISP_VERSION to this file"
#endif

namespace wisp {

TextView ProductVersion() { return u"" WISP_VERSION; }

}  // namespace wisp
