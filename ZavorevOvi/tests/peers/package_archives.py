"""Writes the package archives of the archive tests into the folder argv[1].

Python's own tarfile and zipfile stand in for other packers: entries in an
order of their own, and hostile entries no command-line packer writes.
"""
import io
import os
import stat
import struct
import subprocess
import sys
import tarfile
import zipfile
import zlib

out = sys.argv[1]
outside = sys.argv[2]  # a folder outside every destination


def tar(name, entries):
    with tarfile.open(out + '/' + name, 'w:xz') as t:
        for kind, path, extra in entries:
            info = tarfile.TarInfo(path)
            if kind == 'file':
                info.size = len(extra)
                t.addfile(info, io.BytesIO(extra))
                continue
            info.type = {'dir': tarfile.DIRTYPE, 'sym': tarfile.SYMTYPE, 'hard': tarfile.LNKTYPE,
                         'chr': tarfile.CHRTYPE, 'fifo': tarfile.FIFOTYPE}[kind]
            if kind in ('sym', 'hard'):
                info.linkname = extra
            t.addfile(info)


def zip_(name, entries):
    with zipfile.ZipFile(out + '/' + name, 'w', zipfile.ZIP_DEFLATED) as z:
        for kind, path, extra in entries:
            info = zipfile.ZipInfo(path)
            info.create_system = 3
            if kind == 'file':
                info.external_attr = (stat.S_IFREG | 0o644) << 16
                z.writestr(info, extra)
            elif kind == 'dir':
                info.external_attr = (stat.S_IFDIR | 0o755) << 16 | 0x10
                z.writestr(info, b'')
            elif kind == 'sym':
                info.external_attr = (stat.S_IFLNK | 0o777) << 16
                z.writestr(info, extra.encode())
            elif kind == 'chr':
                info.external_attr = (stat.S_IFCHR | 0o644) << 16
                z.writestr(info, b'')


def both(stem, entries):
    tar(stem + '.tar.xz', entries)
    zip_(stem + '.zip', entries)


# Own order: the readme before the folder.
both('order', [('file', 'readme', b'read me\n'), ('dir', 'bin/', None), ('file', 'bin/run', b'#!/bin/sh\n')])
tar('empty.tar.xz', [])
zip_('empty.zip', [])

ok = ('file', 'ok', b'ok\n')
for stem, name in [('parent', '../x'), ('absolute', outside + '/abs'), ('inner', 'a/../../x'),
                   ('backslash', '..\\x')]:
    both('hostile-' + stem, [('file', name, b'escaped\n'), ok])
both('hostile-link', [('sym', 'ln', outside), ('file', 'ln/x', b'through the link\n'), ok])
tar('hostile-devices.tar.xz', [('hard', 'h', '/etc/hostname'), ('chr', 'dev', None), ('fifo', 'fifo', None), ok])
zip_('hostile-devices.zip', [('chr', 'dev', None), ok])
both('hostile-filedir', [('file', 'a', b'a file\n'), ('file', 'a/b', b'below a file\n'), ok])
both('many', [('file', 'f%d' % i, b'') for i in range(12)])
# A refused entry's data is unpacked to be skipped all the same.
tar('skipped-big.tar.xz', [('file', '../big', bytes(2 << 20)), ok])


def huge_7z(name, declared):
    """A 7z of one stored 1000-byte file whose header declares another size."""
    source = out + '/huge-src.bin'
    open(source, 'wb').write(bytes(1000))
    path = out + '/' + name
    subprocess.check_call(['7zz', 'a', '-bd', '-bb0', '-mhc=off', '-m0=Copy', path, source],
                          stdout=subprocess.DEVNULL)
    os.remove(source)
    data = bytearray(open(path, 'rb').read())
    offset, size = struct.unpack_from('<QQ', data, 12)
    header = bytes(data[32 + offset:32 + offset + size])
    old = b'\x0c\x83\xe8'  # the unpack size 1000
    assert header.count(old) == 1
    header = header.replace(old, b'\x0c' + bytes([0xF0 | (declared >> 32)]) + struct.pack('<I', declared & 0xFFFFFFFF))
    data = data[:32 + offset] + header
    struct.pack_into('<QQI', data, 12, offset, len(header), zlib.crc32(header))
    struct.pack_into('<I', data, 8, zlib.crc32(bytes(data[12:32])))
    open(path, 'wb').write(data)


huge_7z('huge.7z', (3 << 30) + 1000)
