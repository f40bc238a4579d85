# The component library's reader of version information (PE images and version blocks).
fg_fuzz_target(version_info version_info.cpp DEPS components)
