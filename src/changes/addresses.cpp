// The web addresses this build was configured with (CMakeLists.txt, one place).
#include "changes/command_flows.h"
#include "changes/shell_actions.h"

#ifndef WISP_SEARCH_BASE_ADDRESS
#error "WISP_SEARCH_BASE_ADDRESS comes from the build"
#endif
#ifndef WISP_DONATION_PAGE_ADDRESS
#error "WISP_DONATION_PAGE_ADDRESS comes from the build"
#endif

namespace wisp::changes {

TextView SearchBaseAddress() { return u"" WISP_SEARCH_BASE_ADDRESS; }
TextView DonationPageAddress() { return u"" WISP_DONATION_PAGE_ADDRESS; }
bool HasDonationPage() { return !DonationPageAddress().empty(); }

}  // namespace wisp::changes
