// The platform interfaces over the real system calls.
#pragma once

#include "platform/services.h"

namespace wisp::platform {

// The Win32 backends. They hold no state of their own; the objects live for the whole process.
Services Win32Services();

}  // namespace wisp::platform
