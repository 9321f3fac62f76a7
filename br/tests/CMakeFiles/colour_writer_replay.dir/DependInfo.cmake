
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/issue-12/fuzz/colour_writer_fuzzer.cpp" "tests/CMakeFiles/colour_writer_replay.dir/__/fuzz/colour_writer_fuzzer.cpp.o" "gcc" "tests/CMakeFiles/colour_writer_replay.dir/__/fuzz/colour_writer_fuzzer.cpp.o.d"
  "/work/wt/issue-12/fuzz/replay_main.cpp" "tests/CMakeFiles/colour_writer_replay.dir/__/fuzz/replay_main.cpp.o" "gcc" "tests/CMakeFiles/colour_writer_replay.dir/__/fuzz/replay_main.cpp.o.d"
  "/work/wt/issue-12/tests/support/fake_platform.cpp" "tests/CMakeFiles/colour_writer_replay.dir/support/fake_platform.cpp.o" "gcc" "tests/CMakeFiles/colour_writer_replay.dir/support/fake_platform.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/issue-12/br/CMakeFiles/kotix_core.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
