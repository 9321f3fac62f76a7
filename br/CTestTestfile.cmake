# CMake generated Testfile for 
# Source directory: /work/wt/issue-12
# Build directory: /work/wt/issue-12/br
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("tools")
subdirs("tests")
