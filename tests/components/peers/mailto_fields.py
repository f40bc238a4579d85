# Splits a mailto: address as a mail program does (RFC 6068, through Python's URL parser) and
# prints the recipient and each header field's value as UTF-8 bytes in hexadecimal:
# "to=<hex>", then "<field>=<hex>" per field in order.
import sys
from urllib.parse import urlsplit, parse_qsl, unquote

url = sys.argv[1]
parts = urlsplit(url)
if parts.scheme.lower() != 'mailto':
    print('not a mailto address')
    sys.exit(2)
print('to=' + unquote(parts.path).encode('utf-8').hex())
for name, value in parse_qsl(parts.query, keep_blank_values=True):
    print('%s=%s' % (name, value.encode('utf-8').hex()))
