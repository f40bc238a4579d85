# The text importers: SDF and delimited lines into a small table.
fg_fuzz_target(text_import text_import.cpp DEPS engine)
