# The RTF reader (description texts, glossary definitions, reference documents).
fg_fuzz_target(rtf_reader rtf_reader.cpp DEPS fw_visual)
