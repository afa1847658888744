"""The servers' side of the backup data path, written independently of the
client: rebuilding the stream a client fed into its Reed-Solomon splitter
from any nine of the twelve share files, SHA-0, Blowfish in
electronic-codebook mode with the client's padding, and the patch format.

Share layout: the stream is cut into 4608-byte blocks (the last one
shorter); each block of L bytes gives twelve shares of ceil(L / 9) bytes,
the first nine being the block itself cut in order (the last zero-padded),
the other three parity over GF(2^8) from the Cauchy matrix of ISA-L; share
file i is share i of every block, in order, with no header.
"""

import ctypes
import ctypes.util
import functools
import mmap
import os

BLOCK_SIZE = 4608
DATA_SHARES = 9
ALL_SHARES = 12
SHA0_LIBRARY = "REFERENCE_SERVER_SHA0"

_isal = ctypes.CDLL(ctypes.util.find_library("isal") or "libisal.so.2")


def _share_length(stream_length):
    """The bytes of each share file of a stream of stream_length bytes."""
    full_blocks, tail = divmod(stream_length, BLOCK_SIZE)
    return full_blocks * (BLOCK_SIZE // DATA_SHARES) + -(-tail // DATA_SHARES)


@functools.lru_cache(maxsize=None)
def _recovery_tables(kept):
    """ISA-L tables that turn the kept shares (nine indexes) into the nine
    data shares; None when they are the data shares."""
    if kept == tuple(range(DATA_SHARES)):
        return None
    matrix = (ctypes.c_ubyte * (ALL_SHARES * DATA_SHARES))()
    _isal.gf_gen_cauchy1_matrix(matrix, ALL_SHARES, DATA_SHARES)
    rows = (ctypes.c_ubyte * (DATA_SHARES * DATA_SHARES))()
    for row, share in enumerate(kept):
        for column in range(DATA_SHARES):
            rows[row * DATA_SHARES + column] = matrix[share * DATA_SHARES + column]
    inverse = (ctypes.c_ubyte * (DATA_SHARES * DATA_SHARES))()
    if _isal.gf_invert_matrix(rows, inverse, DATA_SHARES) != 0:
        raise ValueError("shares %r cannot be inverted" % (kept,))
    tables = (ctypes.c_ubyte * (32 * DATA_SHARES * DATA_SHARES))()
    _isal.ec_init_tables(DATA_SHARES, DATA_SHARES, inverse, tables)
    return tables


def decode_shares(shares, stream_length):
    """The stream of stream_length bytes (the record's patch size) from a
    dict share index -> share file bytes holding at least nine shares."""
    files = _data_files(shares, stream_length)
    if not stream_length:
        return b""
    out = _stream_memory(stream_length)
    _native("server_join_shares")(_pointers(files), stream_length, (ctypes.c_char * stream_length).from_buffer(out))
    return out


# A stream from this length on is made in memory mapped whole at once: a
# bytearray of a gibibyte took its page faults one by one, three seconds
# before its first byte was joined. Such a stream is never pickled: a
# restore rebuilds a file of this size in the session's thread.
_MAPPED_STREAM_BYTES = 16 << 20


def _stream_memory(length):
    """Writable memory of length bytes for a stream being joined."""
    if length < _MAPPED_STREAM_BYTES:
        return bytearray(length)
    return mmap.mmap(-1, length, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS | mmap.MAP_POPULATE)


class Pieces:
    """The stream decode_shares() makes, a piece at a time, each joined
    into the same buffer: a stream of a gibibyte is never held whole. A
    piece is valid until the next is asked for."""

    PIECE_BYTES = BLOCK_SIZE * 910  # about 4 MiB, whole blocks

    def __init__(self, shares, stream_length):
        self._files = _data_files(shares, stream_length)
        self._length = stream_length

    def __len__(self):
        return self._length

    def sha0(self):
        """sha0_of_shares() of the stream, from the data files made here."""
        return _sha0_of_data_files(self._files, self._length)

    def __iter__(self):
        out = bytearray(min(self.PIECE_BYTES, self._length))
        addresses = [ctypes.cast(file, ctypes.c_void_p).value for file in self._files]
        join = _native("server_join_shares")
        for start in range(0, self._length, self.PIECE_BYTES):
            length = min(self.PIECE_BYTES, self._length - start)
            # A block's share pieces sit at the same place in each file.
            position = start // BLOCK_SIZE * (BLOCK_SIZE // DATA_SHARES)
            join((ctypes.c_void_p * DATA_SHARES)(*[address + position for address in addresses]), length,
                 (ctypes.c_char * length).from_buffer(out))
            with memoryview(out) as view:
                yield view[:length]


def sha0_of_shares(shares, stream_length):
    """sha0(decode_shares(shares, stream_length)), without the stream."""
    return _sha0_of_data_files(_data_files(shares, stream_length), stream_length)


def _sha0_of_data_files(files, stream_length):
    digest = ctypes.create_string_buffer(20)
    _native("server_sha0_of_shares")(_pointers(files), stream_length, digest)
    return digest.raw.hex()


def _data_files(shares, stream_length):
    """The nine data share files of a stream of stream_length bytes, from a
    dict share index -> share file bytes holding at least nine shares."""
    kept = sorted(shares)[:DATA_SHARES]
    if len(kept) < DATA_SHARES:
        raise ValueError("nine shares are needed, got %d" % len(kept))
    length = _share_length(stream_length)
    files = []
    for share in kept:
        data = shares[share]
        if len(data) < length:
            raise ValueError("share %d is short" % share)
        files.append(_native_buffer(data))
    tables = _recovery_tables(tuple(kept))
    if tables and length:
        # Each byte of a share depends on the same byte of the others
        # only, so the whole files are recovered in one call.
        recovered = [ctypes.create_string_buffer(length) for _ in range(DATA_SHARES)]
        _isal.ec_encode_data(length, DATA_SHARES, DATA_SHARES, tables, _pointers(files), _pointers(recovered))
        files = recovered
    return files


def _native_buffer(data):
    """data as the native code can take it: bytes as they are, a writable
    buffer shared, anything else copied."""
    if isinstance(data, bytes):
        return data
    try:
        return (ctypes.c_char * len(data)).from_buffer(data)
    except TypeError:
        return bytes(data)


def _pointers(buffers):
    return (ctypes.c_void_p * len(buffers))(*[ctypes.cast(buffer, ctypes.c_void_p) for buffer in buffers])


def use_sha0_library(path):
    """Where the build put the library of sha0.c and share_join.c, loaded
    at once so that a wrong path shows at the start; the check processes
    inherit it with the environment."""
    os.environ[SHA0_LIBRARY] = path
    _native("server_sha0")


@functools.lru_cache(maxsize=None)
def _native(name):
    function = getattr(ctypes.CDLL(os.environ[SHA0_LIBRARY]), name)
    function.argtypes = (ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p)
    function.restype = None
    return function


def sha0(data):
    """SHA-0 (FIPS 180, 1993: SHA-1 without the rotation in the schedule)
    of data, as hex."""
    digest = ctypes.create_string_buffer(20)
    _native("server_sha0")(_native_buffer(data), len(data), digest)
    return digest.raw.hex()


def decipher(data, key):
    """Blowfish-ECB deciphering of stored data, without removing padding."""
    from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish
    from cryptography.hazmat.primitives.ciphers import Cipher, modes
    if len(data) % 8:
        raise ValueError("ciphertext of %d bytes is not whole blocks" % len(data))
    decryptor = Cipher(Blowfish(key), modes.ECB()).decryptor()
    return decryptor.update(data) + decryptor.finalize()


def remove_padding(plain):
    """Drops the 1 to 8 padding bytes of value p; plaintext without valid
    padding is returned whole."""
    if plain and 1 <= plain[-1] <= 8 and plain[-plain[-1]:] == bytes([plain[-1]]) * plain[-1]:
        return plain[:-plain[-1]]
    return plain


def restore(stored, key=None):
    """The file's bytes from what the servers store of it."""
    return remove_padding(decipher(stored, key)) if key else stored


def parse_patch(stream):
    """A patch stream as (ranges [(offset, length)], new size, data bytes)."""
    position = 0

    def line():
        nonlocal position
        end = stream.index(b"\n", position)
        text = stream[position:end].decode("ascii")
        position = end + 1
        return text

    count = int(line())
    ranges = []
    new_size = None
    for _ in range(count):
        fields = [int(field) for field in line().split(":")]
        if fields[1] == 0:
            ranges.append((fields[0], fields[2]))
        elif fields[1] == 2:
            new_size = fields[0]
        else:
            raise ValueError("unknown patch line kind %d" % fields[1])
    if new_size is None:
        raise ValueError("patch without size line")
    return ranges, new_size, stream[position:]


def apply_patch(stored, stream):
    """The stored bytes after a patch: each range written at its offset
    (still enciphered when the file is), then cut or extended to the new
    size."""
    ranges, new_size, data = parse_patch(stream)
    result = bytearray(stored)
    position = 0
    for offset, length in ranges:
        piece = data[position:position + length]
        if len(piece) != length:
            raise ValueError("patch data end early")
        if len(result) < offset:
            result += b"\0" * (offset - len(result))
        result[offset:offset + length] = piece
        position += length
    del result[new_size:]
    result += b"\0" * (new_size - len(result))
    return bytes(result)
