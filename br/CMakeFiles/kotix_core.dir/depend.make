# Empty dependencies file for kotix_core.
# This may be replaced when dependencies are built.
