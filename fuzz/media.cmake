# Play lists the media player reads (ASX metafiles).
fg_fuzz_target(asx_playlist asx_playlist.cpp DEPS fw_visual)
