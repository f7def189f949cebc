// The program's version, one number for both executables, their version resources and the
// listings they write; it is set in one place, the project's build file.
#pragma once

#include "util/text.h"

namespace wisp {

// "MAJOR.MINOR.PATCH".
TextView ProductVersion();

}  // namespace wisp
