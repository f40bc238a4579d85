# Expression texts typed by users or stored in index files.
fg_fuzz_target(expression_fuzz ExpressionFuzz.cpp DEPS engine)
