# Window resources as text (the component reader and writer, with the transitions and the
# file storage components' binary data).
fg_fuzz_target(resource_text resource_text.cpp DEPS effects components)
