file(REMOVE_RECURSE
  "../kotix-dump"
  "../kotix-dump.pdb"
  "CMakeFiles/kotix-dump.dir/kotix_dump.cpp.o"
  "CMakeFiles/kotix-dump.dir/kotix_dump.cpp.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/kotix-dump.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
