# The memo file reader: headers, memo lengths, the dBASE IV free chain and blob streams.
fg_fuzz_target(memo_open memo_open.cpp DEPS engine)
