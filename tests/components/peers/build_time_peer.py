#!/usr/bin/python3
"""Prints what python3-pefile reads as an image's build time: the time stamp of the resource
directory (a DOS date-time) decoded to "YYYY-MM-DD hh:mm:ss", and the raw stamp, as JSON."""
import json
import sys

import pefile


def main(path):
    pe = pefile.PE(path)
    stamp = pe.DIRECTORY_ENTRY_RESOURCE.struct.TimeDateStamp
    date, time = stamp >> 16, stamp & 0xFFFF
    text = "%04d-%02d-%02d %02d:%02d:%02d" % (
        (date >> 9) + 1980, (date >> 5) & 0x0F, date & 0x1F, time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2)
    json.dump({"stamp": stamp, "text": text}, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1])
