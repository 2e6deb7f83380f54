"""The numpy peer of the projection row: `numpy_peer.py max IN.i OUT.raw` reads every frame of a
native stack file (one or two bytes per pixel, no frame headers) and writes the pixel-wise
maximum raw, as the native format holds it."""
import struct
import sys

import numpy as np

HEADER = 1796


def main(argv):
    kind, src, dst = argv[1], argv[2], argv[3]
    data = open(src, "rb").read()
    planes, width, height = struct.unpack_from("<HHH", data, 4)
    max_value = struct.unpack_from("<H", data, 18)[0]
    dtype = np.dtype("<u2") if max_value >= 256 else np.uint8
    frames = np.frombuffer(data, dtype=dtype, offset=HEADER, count=planes * width * height)
    frames = frames.reshape(planes, height, width)
    if kind != "max":
        raise SystemExit("numpy_peer: unknown kind " + kind)
    open(dst, "wb").write(frames.max(axis=0).astype(dtype).tobytes())


if __name__ == "__main__":
    main(sys.argv)
