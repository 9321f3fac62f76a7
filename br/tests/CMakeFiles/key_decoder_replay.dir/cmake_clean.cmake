file(REMOVE_RECURSE
  "CMakeFiles/key_decoder_replay.dir/__/fuzz/key_decoder_fuzzer.cpp.o"
  "CMakeFiles/key_decoder_replay.dir/__/fuzz/key_decoder_fuzzer.cpp.o.d"
  "CMakeFiles/key_decoder_replay.dir/__/fuzz/replay_main.cpp.o"
  "CMakeFiles/key_decoder_replay.dir/__/fuzz/replay_main.cpp.o.d"
  "CMakeFiles/key_decoder_replay.dir/support/fake_platform.cpp.o"
  "CMakeFiles/key_decoder_replay.dir/support/fake_platform.cpp.o.d"
  "key_decoder_replay"
  "key_decoder_replay.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/key_decoder_replay.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
