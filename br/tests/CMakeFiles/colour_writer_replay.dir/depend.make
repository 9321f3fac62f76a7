# Empty dependencies file for colour_writer_replay.
# This may be replaced when dependencies are built.
