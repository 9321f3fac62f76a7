# Empty dependencies file for kotix.
# This may be replaced when dependencies are built.
