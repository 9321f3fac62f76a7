
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/issue-12/src/config/editor.cpp" "CMakeFiles/kotix_core.dir/src/config/editor.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/config/editor.cpp.o.d"
  "/work/wt/issue-12/src/config/settings.cpp" "CMakeFiles/kotix_core.dir/src/config/settings.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/config/settings.cpp.o.d"
  "/work/wt/issue-12/src/console/banner.cpp" "CMakeFiles/kotix_core.dir/src/console/banner.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/console/banner.cpp.o.d"
  "/work/wt/issue-12/src/console/colour_writer.cpp" "CMakeFiles/kotix_core.dir/src/console/colour_writer.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/console/colour_writer.cpp.o.d"
  "/work/wt/issue-12/src/console/edit_field.cpp" "CMakeFiles/kotix_core.dir/src/console/edit_field.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/console/edit_field.cpp.o.d"
  "/work/wt/issue-12/src/console/helpers.cpp" "CMakeFiles/kotix_core.dir/src/console/helpers.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/console/helpers.cpp.o.d"
  "/work/wt/issue-12/src/driver/import.cpp" "CMakeFiles/kotix_core.dir/src/driver/import.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/driver/import.cpp.o.d"
  "/work/wt/issue-12/src/driver/run_record.cpp" "CMakeFiles/kotix_core.dir/src/driver/run_record.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/driver/run_record.cpp.o.d"
  "/work/wt/issue-12/src/driver/startup.cpp" "CMakeFiles/kotix_core.dir/src/driver/startup.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/driver/startup.cpp.o.d"
  "/work/wt/issue-12/src/formats/caller_record.cpp" "CMakeFiles/kotix_core.dir/src/formats/caller_record.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/formats/caller_record.cpp.o.d"
  "/work/wt/issue-12/src/formats/history.cpp" "CMakeFiles/kotix_core.dir/src/formats/history.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/formats/history.cpp.o.d"
  "/work/wt/issue-12/src/formats/last_call.cpp" "CMakeFiles/kotix_core.dir/src/formats/last_call.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/formats/last_call.cpp.o.d"
  "/work/wt/issue-12/src/formats/log_entry.cpp" "CMakeFiles/kotix_core.dir/src/formats/log_entry.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/formats/log_entry.cpp.o.d"
  "/work/wt/issue-12/src/host/posix/file_problems.cpp" "CMakeFiles/kotix_core.dir/src/host/posix/file_problems.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/host/posix/file_problems.cpp.o.d"
  "/work/wt/issue-12/src/host/posix/files.cpp" "CMakeFiles/kotix_core.dir/src/host/posix/files.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/host/posix/files.cpp.o.d"
  "/work/wt/issue-12/src/host/posix/host_platform.cpp" "CMakeFiles/kotix_core.dir/src/host/posix/host_platform.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/host/posix/host_platform.cpp.o.d"
  "/work/wt/issue-12/src/host/posix/names.cpp" "CMakeFiles/kotix_core.dir/src/host/posix/names.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/host/posix/names.cpp.o.d"
  "/work/wt/issue-12/src/host/posix/terminal.cpp" "CMakeFiles/kotix_core.dir/src/host/posix/terminal.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/host/posix/terminal.cpp.o.d"
  "/work/wt/issue-12/src/platform/build_dos.cpp" "CMakeFiles/kotix_core.dir/src/platform/build_dos.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/platform/build_dos.cpp.o.d"
  "/work/wt/issue-12/src/platform/build_os2.cpp" "CMakeFiles/kotix_core.dir/src/platform/build_os2.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/platform/build_os2.cpp.o.d"
  "/work/wt/issue-12/src/platform/cp437.cpp" "CMakeFiles/kotix_core.dir/src/platform/cp437.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/platform/cp437.cpp.o.d"
  "/work/wt/issue-12/src/platform/keys.cpp" "CMakeFiles/kotix_core.dir/src/platform/keys.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/platform/keys.cpp.o.d"
  "/work/wt/issue-12/src/platform/names.cpp" "CMakeFiles/kotix_core.dir/src/platform/names.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/platform/names.cpp.o.d"
  "/work/wt/issue-12/src/platform/platform.cpp" "CMakeFiles/kotix_core.dir/src/platform/platform.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/platform/platform.cpp.o.d"
  "/work/wt/issue-12/src/platform/screen.cpp" "CMakeFiles/kotix_core.dir/src/platform/screen.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/platform/screen.cpp.o.d"
  "/work/wt/issue-12/src/time/calendar.cpp" "CMakeFiles/kotix_core.dir/src/time/calendar.cpp.o" "gcc" "CMakeFiles/kotix_core.dir/src/time/calendar.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
