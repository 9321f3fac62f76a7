file(REMOVE_RECURSE
  "CMakeFiles/colour_writer_replay.dir/__/fuzz/colour_writer_fuzzer.cpp.o"
  "CMakeFiles/colour_writer_replay.dir/__/fuzz/colour_writer_fuzzer.cpp.o.d"
  "CMakeFiles/colour_writer_replay.dir/__/fuzz/replay_main.cpp.o"
  "CMakeFiles/colour_writer_replay.dir/__/fuzz/replay_main.cpp.o.d"
  "CMakeFiles/colour_writer_replay.dir/support/fake_platform.cpp.o"
  "CMakeFiles/colour_writer_replay.dir/support/fake_platform.cpp.o.d"
  "colour_writer_replay"
  "colour_writer_replay.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/colour_writer_replay.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
