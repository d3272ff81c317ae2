"""Reads what the release checks need from a Windows program or library
file (PE): its machine, time stamp, sections (long names resolved through
the COFF string table, as the GNU tools write them), symbol count and the
debug link that names its separate debug file.
"""
import struct
import zlib


class NotPE(Exception):
    pass


class PEFile:
    def __init__(self, data):
        if data[:2] != b'MZ':
            raise NotPE('not a Windows program file')
        at = struct.unpack_from('<I', data, 0x3C)[0]
        if data[at:at + 4] != b'PE\0\0':
            raise NotPE('no PE header')
        (self.machine, count, self.time_stamp, symbol_table, self.symbol_count,
         optional_size, _) = struct.unpack_from('<HHIIIHH', data, at + 4)
        strings = symbol_table + 18 * self.symbol_count if symbol_table else None
        self.sections = {}
        table = at + 24 + optional_size
        for i in range(count):
            raw_name = data[table + 40 * i:table + 40 * i + 8].rstrip(b'\0')
            _, _, raw_size, raw_at = struct.unpack_from('<IIII', data, table + 40 * i + 8)
            name = raw_name.decode('latin-1')
            if name.startswith('/') and strings is not None and name[1:].isdigit():
                start = strings + int(name[1:])
                name = data[start:data.index(b'\0', start)].decode('latin-1')
            self.sections[name] = data[raw_at:raw_at + raw_size] if raw_at else b''

    def debug_sections(self):
        return sorted(name for name in self.sections if name.startswith('.debug') or name.startswith('.zdebug'))

    def debug_link(self):
        """(file name, CRC-32) of the .gnu_debuglink section, or None."""
        content = self.sections.get('.gnu_debuglink')
        if content is None or b'\0' not in content:
            return None
        end = content.index(b'\0')
        crc_at = (end + 4) & ~3
        if len(content) < crc_at + 4:
            return None
        return content[:end].decode('latin-1'), struct.unpack_from('<I', content, crc_at)[0]


def crc32(data):
    """The CRC a debug link holds for its debug file."""
    return zlib.crc32(data) & 0xFFFFFFFF


def stripped_problems(data):
    """What keeps a shipped program or library from being stripped: not a PE
    file, debug sections, a symbol table, no debug link to its debug file.
    An empty list when it is as it should be."""
    try:
        pe = PEFile(data)
    except NotPE as error:
        return [str(error)]
    found = []
    if pe.debug_sections():
        found.append(f'debug sections {pe.debug_sections()}')
    if pe.symbol_count:
        found.append(f'a symbol table of {pe.symbol_count} entries')
    if pe.debug_link() is None:
        found.append('no debug link to the debug file the build keeps')
    return found


def _header_fields(data):
    """File offsets of the PE checksum and of the certificate table's entry
    (security directory), which Authenticode signing fills in."""
    at = struct.unpack_from('<I', data, 0x3C)[0]
    if data[:2] != b'MZ' or data[at:at + 4] != b'PE\0\0':
        raise NotPE('not a Windows program file')
    optional = at + 24
    magic = struct.unpack_from('<H', data, optional)[0]
    directories = optional + {0x10B: 96, 0x20B: 112}[magic]
    return optional + 64, directories + 4 * 8


def signature_table(data):
    """(file offset, size) of the Authenticode signatures, (0, 0) for none."""
    _, security = _header_fields(data)
    return struct.unpack_from('<II', data, security)


def same_unsigned(signed, original):
    """Whether SIGNED is ORIGINAL with an Authenticode signature added: the
    same bytes but for the checksum and the certificate table's entry, and
    after them only the zero padding to 8 bytes and the signatures."""
    checksum, security = _header_fields(signed)
    offset, size = signature_table(signed)
    if not size or offset + size != len(signed) or offset < len(original) or offset - len(original) > 7:
        return False
    if signed[len(original):offset].strip(b'\0'):
        return False

    def plain(data):
        data = bytearray(data[:len(original)])
        data[checksum:checksum + 4] = bytes(4)
        data[security:security + 8] = bytes(8)
        return bytes(data)
    return plain(signed) == plain(original)
