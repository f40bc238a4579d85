# The program's own text formats: the tree control's indented tree text.
fg_fuzz_target(tree_text tree_text.cpp DEPS app)
# The slide show's play-list files.
fg_fuzz_target(play_list play_list.cpp DEPS app)
# The credit comments inside the species photos.
fg_fuzz_target(photo_credit photo_credit.cpp DEPS app)
