# The Windows zip: `cpack -G ZIP` in a build made with the mingw-w64 toolchain
# gives kotix-<version>-windows-x64.zip with both programs, the record dump,
# the user's guide, the licence and the after-call example in one folder.
# Each .exe is static: nothing else needs to be carried beside it.
install(TARGETS kotix kotix-os2 RUNTIME DESTINATION .)
if(TARGET kotix-dump)
  install(TARGETS kotix-dump RUNTIME DESTINATION .)
endif()
install(FILES README.md DESTINATION .)
if(EXISTS ${CMAKE_SOURCE_DIR}/LICENSE)
  install(FILES LICENSE DESTINATION .)
endif()
install(FILES contrib/windows/kotix-after-call.ps1 DESTINATION .)

set(CPACK_PACKAGE_NAME kotix)
set(CPACK_PACKAGE_VENDOR "the kotix developers")
set(CPACK_SYSTEM_NAME windows-x64)
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The programs without their debugging symbols.
set(CPACK_STRIP_FILES ON)
include(CPack)
