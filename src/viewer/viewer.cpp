#include "viewer/viewer.h"

namespace zt {

int Viewer::view_file(const std::string&) { return 2; }

}  // namespace zt
