file(REMOVE_RECURSE
  "../libfailcall.pdb"
  "../libfailcall.so"
  "CMakeFiles/failcall.dir/faults/failcall.c.o"
  "CMakeFiles/failcall.dir/faults/failcall.c.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang C)
  include(CMakeFiles/failcall.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
