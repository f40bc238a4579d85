# The table file reader: header, descriptors and the record conversion.
fg_fuzz_target(dbf_open dbf_open.cpp DEPS engine)
