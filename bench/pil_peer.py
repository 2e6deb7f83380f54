"""The Pillow peer of the benchmark rows: `pil_peer.py decode IN OUT` decodes an image and
writes its pixels raw (as the native format holds them), `pil_peer.py encode IN.i OUT.EXT
[quality]` reads a native file (8-bit with its palette, or 16-bit grey) and writes the format of
OUT's extension, `pil_peer.py quantize IN.jpg OUT` decodes a colour JPEG to 256 colours and
`pil_peer.py copy IN.i OUT.i` reads and writes the raw pixels. `pil_peer.py batch OP IN OUT` is the
batch path: it opens IN (a native file or a foreign one), applies OP (mirror, rotate90, half or
cut, the last the centre three quarters) and saves the result as OUT (native or foreign)."""
import struct
import sys

from PIL import Image

HEADER = 1796


def load_native(path):
    data = open(path, "rb").read()
    width, height = struct.unpack_from("<HH", data, 6)
    max_value, palette_count = struct.unpack_from("<HH", data, 18)
    pixels = data[HEADER:]
    if max_value >= 256:
        return Image.frombuffer("I;16", (width, height), pixels, "raw", "I;16", 0, 1)
    im = Image.frombuffer("P", (width, height), pixels, "raw", "P", 0, 1)
    if palette_count:
        words = struct.unpack_from("<768H", data, 48)
        im.putpalette(bytes(w & 0xFF for w in words))
    else:
        im = im.convert("L")
    return im


def save_native(im, like, dst):
    """A native file of the result: the source's header with the new size, then the pixels."""
    header = bytearray(open(like, "rb").read(HEADER))
    struct.pack_into("<HH", header, 6, im.width, im.height)
    with open(dst, "wb") as f:
        f.write(header)
        f.write(im.tobytes())


def batch(op, src, dst):
    im = load_native(src) if src.endswith(".i") else Image.open(src)
    if op == "mirror":
        im = im.transpose(Image.Transpose.FLIP_LEFT_RIGHT)
    elif op == "rotate90":
        im = im.transpose(Image.Transpose.ROTATE_270)
    elif op == "half":
        im = im.resize((im.width // 2, im.height // 2), Image.Resampling.NEAREST)
    elif op == "cut":
        side = im.width
        im = im.crop((side // 8, side // 8, side // 8 + side * 3 // 4, side // 8 + side * 3 // 4))
    else:
        raise SystemExit("pil_peer: unknown operation " + op)
    if dst.endswith(".i"):
        save_native(im, src, dst)
    else:
        im.save(dst)


def main(argv):
    if argv[1] == "batch":
        batch(argv[2], argv[3], argv[4])
        return
    mode, src, dst = argv[1], argv[2], argv[3]
    if mode == "decode":
        im = Image.open(src)
        im.load()
        open(dst, "wb").write(im.tobytes())
    elif mode == "quantize":
        im = Image.open(src)
        im = im.quantize(256, dither=Image.Dither.FLOYDSTEINBERG)
        open(dst, "wb").write(im.tobytes())
    elif mode == "encode":
        im = load_native(src)
        if dst.endswith(".jpg"):
            im = im.convert("RGB") if im.mode == "P" else im
            im.save(dst, quality=int(argv[4]) if len(argv) > 4 else 75)
        else:
            im.save(dst)
    elif mode == "copy":
        data = open(src, "rb").read()
        open(dst, "wb").write(data[:HEADER] + load_native(src).tobytes())
    else:
        raise SystemExit("pil_peer: unknown mode " + mode)


if __name__ == "__main__":
    main(sys.argv)
