# Run by CPack on the staged files of the Debian package, before it packs
# them: gives the package what Debian wants of it beyond the install rules.
# - the manual pages compressed with gzip -9n; a page that only sources
#   another (".so man1/kotix.1") becomes a link to that page's file;
# - usr/share/doc/kotix/copyright, the licence in the machine-readable form,
#   in place of LICENSE;
# - usr/share/doc/kotix/changelog.gz.
file(GLOB KOTIX_STAGED LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/usr")
if(NOT KOTIX_STAGED)
  set(KOTIX_STAGED "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr")
endif()
set(KOTIX_DOC "${KOTIX_STAGED}/share/doc/kotix")
set(KOTIX_SOURCE "${CPACK_KOTIX_SOURCE_DIR}")

function(kotix_gzip file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endfunction()

file(GLOB KOTIX_PAGES "${KOTIX_STAGED}/share/man/man*/*.[1-9]")
foreach(page ${KOTIX_PAGES})
  file(STRINGS "${page}" first LIMIT_COUNT 1)
  if(first MATCHES "^\\.so man[1-9]/(.+)$")
    file(REMOVE "${page}")
    file(CREATE_LINK "${CMAKE_MATCH_1}.gz" "${page}.gz" SYMBOLIC)
  else()
    kotix_gzip("${page}")
  endif()
endforeach()

file(READ "${KOTIX_SOURCE}/LICENSE" licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" holder "${licence}")
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" licence "${licence}")
string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REGEX REPLACE "\n$" "" licence "${licence}")
string(REGEX REPLACE "\n" "\n " licence " ${licence}")
file(WRITE "${KOTIX_DOC}/copyright"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: kotix\n"
  "Upstream-Contact: the kotix developers\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holder}\n"
  "License: Expat\n"
  "\n"
  "License: Expat\n"
  "${licence}\n")
file(REMOVE "${KOTIX_DOC}/LICENSE")

file(COPY_FILE "${KOTIX_SOURCE}/packaging/changelog" "${KOTIX_DOC}/changelog")
kotix_gzip("${KOTIX_DOC}/changelog")
