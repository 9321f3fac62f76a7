file(REMOVE_RECURSE
  "../kotix-sample"
  "../kotix-sample.pdb"
  "CMakeFiles/kotix-sample.dir/kotix_sample.cpp.o"
  "CMakeFiles/kotix-sample.dir/kotix_sample.cpp.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/kotix-sample.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
