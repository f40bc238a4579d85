# The runtime's readers of outside text: numbers typed by users or stored in tables.
fg_fuzz_target(fuzz_number_text NumberText.cpp DEPS fw_runtime)
