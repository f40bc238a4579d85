# The bitmap printing library's reader of device-independent bitmaps (headers, RLE streams).
fg_fuzz_target(dib_decode dib_decode.cpp DEPS app)
