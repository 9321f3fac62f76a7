// kotix: enters the last caller of a Telegard BBS into Frontdoor's records.
#include "driver/startup.h"
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
  kotix::PosixPlatform platform(kotix::ThisBuild(), argc, argv);
  kotix::RunProgram(platform);
}
