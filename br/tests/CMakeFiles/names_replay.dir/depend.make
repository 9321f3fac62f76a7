# Empty dependencies file for names_replay.
# This may be replaced when dependencies are built.
