# Empty dependencies file for import_replay.
# This may be replaced when dependencies are built.
