# Readers of picture files (JPEG, GIF, bitmap).
fg_fuzz_target(fuzz_picture_loaders picture_loaders.cpp DEPS fw_visual)
