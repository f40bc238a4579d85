# The table file reader: header, descriptors and the record conversion.
fg_fuzz_target(dbf_open dbf_open.cpp DEPS engine)
# A stored number's quick readings against the general reading of the same text.
fg_fuzz_target(stored_number stored_number.cpp DEPS engine)
