file(REMOVE_RECURSE
  "CMakeFiles/import_replay.dir/__/fuzz/import_fuzzer.cpp.o"
  "CMakeFiles/import_replay.dir/__/fuzz/import_fuzzer.cpp.o.d"
  "CMakeFiles/import_replay.dir/__/fuzz/replay_main.cpp.o"
  "CMakeFiles/import_replay.dir/__/fuzz/replay_main.cpp.o.d"
  "CMakeFiles/import_replay.dir/support/fake_platform.cpp.o"
  "CMakeFiles/import_replay.dir/support/fake_platform.cpp.o.d"
  "import_replay"
  "import_replay.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/import_replay.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
