file(REMOVE_RECURSE
  "CMakeFiles/kotix.dir/src/driver/main.cpp.o"
  "CMakeFiles/kotix.dir/src/driver/main.cpp.o.d"
  "CMakeFiles/kotix.dir/src/platform/this_build_dos.cpp.o"
  "CMakeFiles/kotix.dir/src/platform/this_build_dos.cpp.o.d"
  "kotix"
  "kotix.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/kotix.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
