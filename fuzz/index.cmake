# The index file reader: header area, tag headers, node pages.
fg_fuzz_target(mdx_open mdx_open.cpp DEPS engine)
