# Empty dependencies file for kotix-sample.
# This may be replaced when dependencies are built.
