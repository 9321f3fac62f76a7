# Empty dependencies file for kotix-dump.
# This may be replaced when dependencies are built.
