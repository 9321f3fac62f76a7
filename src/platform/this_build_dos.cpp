// The DOS build of the program.
#include "platform/build.h"

namespace kotix {
const BuildTraits& ThisBuild() { return DosBuild(); }
}  // namespace kotix
