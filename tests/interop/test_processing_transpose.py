"""Quarter turns and the mirror of a real photograph against Pillow: the sample seashore.jpg is
read through qz (its 256-colour native image), turned and mirrored by qz, and every result must
equal Pillow's transpose of that same native image pixel for pixel."""
import subprocess

import numpy as np
import pytest
from PIL import Image

from conftest import BUILD, read_native, run_qz

MAKESAMPLES = BUILD / "makesamples"


def test_rotations_and_mirror_agree_with_pillow(tmp_path):
    if not MAKESAMPLES.exists():
        pytest.skip("the sample generator is not built")
    subprocess.run([str(MAKESAMPLES), str(tmp_path)], check=True, capture_output=True)
    lines = ["rotate 90 seashore", "rotate 180 seashore", "rotate 270 seashore", "mirror seashore",
             "save as seashore.01 r90.i", "save as seashore.02 r180.i", "save as seashore.03 r270.i",
             "save as seashore.04 mirror.i", "save as seashore native.i"]
    script = [event for line in lines for event in ("type " + line, "key Enter")]
    session = run_qz(tmp_path, script, ["seashore.jpg"])
    assert session.returncode == 124, session.stderr

    header, (native,) = read_native(tmp_path / "native.i")
    assert (header["width"], header["height"]) == (320, 240)
    source = Image.fromarray(np.array(native, dtype=np.int32), "I")
    peers = {"r90.i": Image.Transpose.ROTATE_90, "r180.i": Image.Transpose.ROTATE_180,
             "r270.i": Image.Transpose.ROTATE_270, "mirror.i": Image.Transpose.FLIP_LEFT_RIGHT}
    for name, how in peers.items():
        result_header, (result,) = read_native(tmp_path / name)
        assert result_header["palette"] == header["palette"], name
        np.testing.assert_array_equal(np.array(result), np.array(source.transpose(how)), err_msg=name)
