# Reads the "Desktop Entry" group of a Desktop Entry file with GLib's key-file reader (the one
# desktops use) and prints each key given on the command line as "key=<UTF-8 bytes in hex>",
# or "key=-" when the file lacks it.  Exits 2 with the reason when GLib cannot read the file.
import sys
from gi.repository import GLib

kf = GLib.KeyFile()
try:
    kf.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)
except GLib.Error as e:
    print(e.message)
    sys.exit(2)
for key in sys.argv[2:]:
    try:
        value = kf.get_string('Desktop Entry', key)
        print('%s=%s' % (key, value.encode('utf-8').hex()))
    except GLib.Error:
        print('%s=-' % key)
