# Reads an INI file with Python's configparser (a UTF-8 byte-order mark skipped, no
# interpolation, names kept in their case) and prints one line per key in file order:
# "<section> <key> <value>", each as the hexadecimal of its UTF-8 bytes.  Exits 2 with the
# reason when configparser refuses the file.
import configparser, sys

parser = configparser.ConfigParser(interpolation=None, strict=False)
parser.optionxform = str
try:
    with open(sys.argv[1], encoding='utf-8-sig', newline=None) as f:
        parser.read_file(f)
except configparser.Error as e:
    print(e)
    sys.exit(2)
for section in parser.sections():
    for key, value in parser.items(section, raw=True):
        print(' '.join(t.encode('utf-8').hex() for t in (section, key, value)))
