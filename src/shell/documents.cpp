#include "shell/documents.h"

namespace zt {

// The document actions arrive with their own change; until then the menu comes back.
void Documents::offer_document(const std::string&, const std::string&, int32_t) {}

}  // namespace zt
