# The component library's reader of version information (PE images and version blocks).
fg_fuzz_target(version_info version_info.cpp DEPS components)
# The component library's reader of executables' build times and of Samba's attribute records.
fg_fuzz_target(build_time build_time.cpp DEPS components)
