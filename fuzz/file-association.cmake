# The file association's editor of the user's mimeapps.list (a file any program may write).
fg_fuzz_target(mimeapps_list mimeapps_list.cpp DEPS components)
