# Empty dependencies file for kotix-os2.
# This may be replaced when dependencies are built.
