"""Reads a YAML document with PyYAML and prints its shape in one line:
maps {k:v,...} in document order, lists [a,...], s'text', n<number>, b1/b0, ~.
Integral numbers print as integers whether YAML typed them int or float."""
import sys

import yaml


def shape(v):
    if v is None:
        return '~'
    if isinstance(v, bool):
        return 'b1' if v else 'b0'
    if isinstance(v, int):
        return 'n%d' % v
    if isinstance(v, float):
        if v.is_integer() and abs(v) < 2 ** 53:
            return 'n%d' % int(v)
        return 'n%.17g' % v
    if isinstance(v, str):
        return "s'%s'" % v
    if isinstance(v, list):
        return '[' + ','.join(shape(x) for x in v) + ']'
    if isinstance(v, dict):
        return '{' + ','.join('%s:%s' % (k, shape(x)) for k, x in v.items()) + '}'
    raise SystemExit('unexpected YAML value type %r' % type(v))


def main():
    with open(sys.argv[1], encoding='utf-8') as f:
        doc = yaml.safe_load(f)
    sys.stdout.buffer.write(shape(doc).encode('utf-8'))


if __name__ == '__main__':
    main()
