file(REMOVE_RECURSE
  "CMakeFiles/names_replay.dir/__/fuzz/names_fuzzer.cpp.o"
  "CMakeFiles/names_replay.dir/__/fuzz/names_fuzzer.cpp.o.d"
  "CMakeFiles/names_replay.dir/__/fuzz/replay_main.cpp.o"
  "CMakeFiles/names_replay.dir/__/fuzz/replay_main.cpp.o.d"
  "CMakeFiles/names_replay.dir/support/fake_platform.cpp.o"
  "CMakeFiles/names_replay.dir/support/fake_platform.cpp.o.d"
  "names_replay"
  "names_replay.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/names_replay.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
