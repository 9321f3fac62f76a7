// kotix: enters the last caller of a Telegard BBS into Frontdoor's records.
#include "driver/startup.h"
#include "host_platform.h"

int main(int argc, char** argv) {
  kotix::PrepareProcess(kotix::ThisBuild());
  kotix::HostPlatform platform(kotix::ThisBuild(), argc, argv);
  kotix::RunProgram(platform);
}
