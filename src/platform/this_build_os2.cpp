// The OS/2 build of the program.
#include "platform/build.h"

namespace kotix {
const BuildTraits& ThisBuild() { return Os2Build(); }
}  // namespace kotix
