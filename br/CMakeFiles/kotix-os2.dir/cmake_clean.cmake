file(REMOVE_RECURSE
  "CMakeFiles/kotix-os2.dir/src/driver/main.cpp.o"
  "CMakeFiles/kotix-os2.dir/src/driver/main.cpp.o.d"
  "CMakeFiles/kotix-os2.dir/src/platform/this_build_os2.cpp.o"
  "CMakeFiles/kotix-os2.dir/src/platform/this_build_os2.cpp.o.d"
  "kotix-os2"
  "kotix-os2.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/kotix-os2.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
