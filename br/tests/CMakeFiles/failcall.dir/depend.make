# Empty dependencies file for failcall.
# This may be replaced when dependencies are built.
