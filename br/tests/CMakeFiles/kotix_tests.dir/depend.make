# Empty dependencies file for kotix_tests.
# This may be replaced when dependencies are built.
