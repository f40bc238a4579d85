# The runtime's readers of outside text: numbers typed by users or stored in tables.
fg_fuzz_target(fuzz_number_text NumberText.cpp DEPS fw_runtime)
# Registry hive files, which users and other programs may edit.
fg_fuzz_target(fuzz_registry_hive registry_hive.cpp DEPS fw_runtime)
# INI files, which users and other programs edit: read, changed and read back.
fg_fuzz_target(fuzz_ini_file ini_file.cpp DEPS fw_runtime)
