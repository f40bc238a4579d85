# Window resources as text (the component reader and writer, with the transitions).
fg_fuzz_target(resource_text resource_text.cpp DEPS effects)
