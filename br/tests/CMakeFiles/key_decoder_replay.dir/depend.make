# Empty dependencies file for key_decoder_replay.
# This may be replaced when dependencies are built.
