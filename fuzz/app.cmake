# The program's own text formats: the tree control's indented tree text.
fg_fuzz_target(tree_text tree_text.cpp DEPS app)
