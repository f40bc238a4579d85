# Reads a registry hive with Python's configparser and prints its keys and typed values, one
# sorted line each: "K <path>" and "V <path> <name> <type> <data>", where path, name, texts
# and binary data are their code page 1252 bytes in hexadecimal, a dword is decimal and a
# float its eight little-endian bytes.  Exits 2 with the reason when configparser refuses it.
import configparser, struct, sys, urllib.parse

def decode_name(text):
    # Characters are UTF-8 of code page 1252 characters; %HH escapes are raw bytes.
    return list(urllib.parse.unquote_to_bytes(text.encode('cp1252')))

def decode_data(text):
    tag, _, data = text.partition(':')
    if tag in ('sz', 'expand_sz'):
        return tag, data.encode('cp1252').hex()
    if tag in ('hex', 'hex(1)', 'hex(2)'):
        kind = {'hex': 'hex', 'hex(1)': 'sz', 'hex(2)': 'expand_sz'}[tag]
        return kind, bytes(int(b, 16) for b in data.split(',')).hex() if data else ''
    if tag == 'dword':
        return tag, str(int(data, 16))
    if tag == 'float':
        return tag, struct.pack('<d', float(data)).hex()
    raise ValueError('unknown type ' + tag)

parser = configparser.ConfigParser(interpolation=None, strict=True, delimiters=('=', ':'))
parser.optionxform = str
try:
    with open(sys.argv[1], encoding='utf-8') as f:
        parser.read_file(f)
except configparser.Error as e:
    print(e)
    sys.exit(2)
lines = []
for section in parser.sections():
    path = b'\\'.join(bytes(decode_name(p)) for p in section.split('\\')).hex()
    lines.append('K ' + path)
    for name, text in parser.items(section, raw=True):
        key = b'' if name == '@' else bytes(decode_name(name))
        kind, data = decode_data(text)
        lines.append(' '.join(['V', path, key.hex() or '-', kind, data or '-']))
print('\n'.join(sorted(lines)))
