
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/issue-12/tests/config/editor_test.cpp" "tests/CMakeFiles/kotix_tests.dir/config/editor_test.cpp.o" "gcc" "tests/CMakeFiles/kotix_tests.dir/config/editor_test.cpp.o.d"
  "/work/wt/issue-12/tests/config/settings_test.cpp" "tests/CMakeFiles/kotix_tests.dir/config/settings_test.cpp.o" "gcc" "tests/CMakeFiles/kotix_tests.dir/config/settings_test.cpp.o.d"
  "/work/wt/issue-12/tests/console/colour_writer_test.cpp" "tests/CMakeFiles/kotix_tests.dir/console/colour_writer_test.cpp.o" "gcc" "tests/CMakeFiles/kotix_tests.dir/console/colour_writer_test.cpp.o.d"
  "/work/wt/issue-12/tests/console/edit_field_test.cpp" "tests/CMakeFiles/kotix_tests.dir/console/edit_field_test.cpp.o" "gcc" "tests/CMakeFiles/kotix_tests.dir/console/edit_field_test.cpp.o.d"
  "/work/wt/issue-12/tests/console/helpers_test.cpp" "tests/CMakeFiles/kotix_tests.dir/console/helpers_test.cpp.o" "gcc" "tests/CMakeFiles/kotix_tests.dir/console/helpers_test.cpp.o.d"
  "/work/wt/issue-12/tests/driver/import_test.cpp" "tests/CMakeFiles/kotix_tests.dir/driver/import_test.cpp.o" "gcc" "tests/CMakeFiles/kotix_tests.dir/driver/import_test.cpp.o.d"
  "/work/wt/issue-12/tests/driver/run_record_test.cpp" "tests/CMakeFiles/kotix_tests.dir/driver/run_record_test.cpp.o" "gcc" "tests/CMakeFiles/kotix_tests.dir/driver/run_record_test.cpp.o.d"
  "/work/wt/issue-12/tests/driver/startup_test.cpp" "tests/CMakeFiles/kotix_tests.dir/driver/startup_test.cpp.o" "gcc" "tests/CMakeFiles/kotix_tests.dir/driver/startup_test.cpp.o.d"
  "/work/wt/issue-12/tests/formats/history_test.cpp" "tests/CMakeFiles/kotix_tests.dir/formats/history_test.cpp.o" "gcc" "tests/CMakeFiles/kotix_tests.dir/formats/history_test.cpp.o.d"
  "/work/wt/issue-12/tests/formats/last_call_test.cpp" "tests/CMakeFiles/kotix_tests.dir/formats/last_call_test.cpp.o" "gcc" "tests/CMakeFiles/kotix_tests.dir/formats/last_call_test.cpp.o.d"
  "/work/wt/issue-12/tests/formats/log_entry_test.cpp" "tests/CMakeFiles/kotix_tests.dir/formats/log_entry_test.cpp.o" "gcc" "tests/CMakeFiles/kotix_tests.dir/formats/log_entry_test.cpp.o.d"
  "/work/wt/issue-12/tests/host/posix/names_test.cpp" "tests/CMakeFiles/kotix_tests.dir/host/posix/names_test.cpp.o" "gcc" "tests/CMakeFiles/kotix_tests.dir/host/posix/names_test.cpp.o.d"
  "/work/wt/issue-12/tests/host/posix/terminal_test.cpp" "tests/CMakeFiles/kotix_tests.dir/host/posix/terminal_test.cpp.o" "gcc" "tests/CMakeFiles/kotix_tests.dir/host/posix/terminal_test.cpp.o.d"
  "/work/wt/issue-12/tests/platform/cp437_test.cpp" "tests/CMakeFiles/kotix_tests.dir/platform/cp437_test.cpp.o" "gcc" "tests/CMakeFiles/kotix_tests.dir/platform/cp437_test.cpp.o.d"
  "/work/wt/issue-12/tests/platform/files_test.cpp" "tests/CMakeFiles/kotix_tests.dir/platform/files_test.cpp.o" "gcc" "tests/CMakeFiles/kotix_tests.dir/platform/files_test.cpp.o.d"
  "/work/wt/issue-12/tests/platform/keys_test.cpp" "tests/CMakeFiles/kotix_tests.dir/platform/keys_test.cpp.o" "gcc" "tests/CMakeFiles/kotix_tests.dir/platform/keys_test.cpp.o.d"
  "/work/wt/issue-12/tests/platform/names_test.cpp" "tests/CMakeFiles/kotix_tests.dir/platform/names_test.cpp.o" "gcc" "tests/CMakeFiles/kotix_tests.dir/platform/names_test.cpp.o.d"
  "/work/wt/issue-12/tests/platform/screen_test.cpp" "tests/CMakeFiles/kotix_tests.dir/platform/screen_test.cpp.o" "gcc" "tests/CMakeFiles/kotix_tests.dir/platform/screen_test.cpp.o.d"
  "/work/wt/issue-12/tests/support/bbs_tree.cpp" "tests/CMakeFiles/kotix_tests.dir/support/bbs_tree.cpp.o" "gcc" "tests/CMakeFiles/kotix_tests.dir/support/bbs_tree.cpp.o.d"
  "/work/wt/issue-12/tests/support/fake_platform.cpp" "tests/CMakeFiles/kotix_tests.dir/support/fake_platform.cpp.o" "gcc" "tests/CMakeFiles/kotix_tests.dir/support/fake_platform.cpp.o.d"
  "/work/wt/issue-12/tests/support/records.cpp" "tests/CMakeFiles/kotix_tests.dir/support/records.cpp.o" "gcc" "tests/CMakeFiles/kotix_tests.dir/support/records.cpp.o.d"
  "/work/wt/issue-12/tests/time/calendar_test.cpp" "tests/CMakeFiles/kotix_tests.dir/time/calendar_test.cpp.o" "gcc" "tests/CMakeFiles/kotix_tests.dir/time/calendar_test.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/issue-12/br/CMakeFiles/kotix_core.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
