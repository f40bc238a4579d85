# Reads the Exec key of a Desktop Entry file as the Desktop Entry rules have a launcher do: the
# string value's escapes first, then the quoting of the command line, then "%%".  Prints each
# argument's UTF-8 bytes in hexadecimal, one a line; exits 2 with the reason on a bad value.
import sys

def string_value(raw):
    out, i = [], 0
    escapes = {'s': ' ', 'n': '\n', 't': '\t', 'r': '\r', '\\': '\\'}
    while i < len(raw):
        c = raw[i]
        if c == '\\' and i + 1 < len(raw) and raw[i + 1] in escapes:
            out.append(escapes[raw[i + 1]]); i += 2
        else:
            out.append(c); i += 1
    return ''.join(out)

def arguments(text):
    args, cur, i, quoted, started = [], [], 0, False, False
    while i < len(text):
        c = text[i]
        if quoted:
            if c == '\\' and i + 1 < len(text) and text[i + 1] in '"`$\\':
                cur.append(text[i + 1]); i += 2; continue
            if c == '"':
                quoted = False; i += 1; continue
            cur.append(c); i += 1; continue
        if c == ' ':
            if started:
                args.append(''.join(cur)); cur, started = [], False
            i += 1; continue
        if c == '"':
            quoted, started = True, True; i += 1; continue
        if c in '\t\n\'\\><~|&;$*?#()`':
            raise ValueError('reserved character %r outside quotes' % c)
        cur.append(c); started = True; i += 1
    if quoted:
        raise ValueError('unterminated quote')
    if started:
        args.append(''.join(cur))
    return [a.replace('%%', '%') for a in args]

with open(sys.argv[1], encoding='utf-8') as f:
    lines = [l.rstrip('\n') for l in f]
exec_lines = [l[len('Exec='):] for l in lines if l.startswith('Exec=')]
try:
    if len(exec_lines) != 1:
        raise ValueError('%d Exec lines' % len(exec_lines))
    for a in arguments(string_value(exec_lines[0])):
        print(a.encode('utf-8').hex())
except ValueError as e:
    print(e)
    sys.exit(2)
