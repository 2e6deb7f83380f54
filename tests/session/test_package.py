"""The Debian package: laid out from a distribution of the test's own, unpacked into a directory
and run from elsewhere through the /usr/bin links, which find the data beside the programs."""
import shutil
import subprocess

import pytest

from conftest import BUILD, ROOT

pytestmark = pytest.mark.skipif(not shutil.which("cpack") or not shutil.which("dpkg-deb"),
                                reason="cpack and dpkg-deb make the package")


@pytest.fixture(scope="module")
def unpacked(tmp_path_factory):
    work = tmp_path_factory.mktemp("package")
    dist = work / "dist"
    subprocess.run(["cmake", "-DBUILD=%s" % BUILD, "-DSOURCE=%s" % ROOT, "-DDIST=%s" % dist,
                    "-P", str(ROOT / "cmake" / "dist.cmake")], check=True, capture_output=True)
    made = subprocess.run(["cpack", "-G", "DEB", "--config", str(BUILD / "CPackConfig.cmake"), "-B", str(work / "out")],
                          env={**__import__("os").environ, "QZ_PACKAGE_DIST": str(dist)},
                          capture_output=True, text=True)
    assert made.returncode == 0, made.stdout + made.stderr
    (deb,) = (work / "out").glob("qz_*.deb")
    root = work / "root"
    subprocess.run(["dpkg-deb", "-x", str(deb), str(root)], check=True)
    info = subprocess.run(["dpkg-deb", "-f", str(deb), "Package", "Depends"], capture_output=True, text=True,
                          check=True).stdout
    return root, info


def test_the_package_holds_the_distribution_and_links_the_three_programs(unpacked):
    root, info = unpacked
    assert "Package: qz" in info and "libsdl2" in info and "libjpeg" in info and "libtiff6" in info
    lib = root / "usr" / "lib" / "qz"
    for name in ("qz.exe", "qz.32", "qz.hlp", "bitmaps", "qzconfig.exe", "install", "demo.mac", "seashore.jpg",
                 "neuron.i", "meteor.bmp", "vga.drv"):
        assert (lib / name).is_file(), name
    for link, target in (("qz", "qz.exe"), ("qzconfig", "qzconfig.exe"), ("qz-install", "install")):
        assert (root / "usr" / "bin" / link).resolve() == (lib / target).resolve()


def test_the_packaged_qz_converts_a_sample_it_finds_beside_itself(unpacked, tmp_path):
    root, _ = unpacked
    (tmp_path / "job.mac").write_text("open seashore.jpg\r\nsave as seashore sea.gif\r\necho saved\r\n")
    run = subprocess.run([str(root / "usr" / "bin" / "qz"), "--batch", "job.mac"], cwd=tmp_path,
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "saved\n"
    assert (tmp_path / "sea.gif").read_bytes()[:6] == b"GIF87a"


def test_the_package_brings_its_menu_entry_icon_and_manual_pages_and_stripped_programs(unpacked, tmp_path):
    root, _ = unpacked
    (deb,) = root.parent.joinpath("out").glob("qz_*.deb")
    listed = subprocess.run(["dpkg-deb", "-c", str(deb)], capture_output=True, text=True, check=True).stdout
    for path in ("./usr/share/applications/qz.desktop", "./usr/share/icons/hicolor/scalable/apps/qz.svg",
                 "./usr/share/man/man1/qz.1.gz", "./usr/share/man/man1/qzconfig.1.gz",
                 "./usr/share/man/man1/qz-install.1.gz"):
        assert path in listed, path
    entry = (root / "usr" / "share" / "applications" / "qz.desktop").read_text()
    assert "Exec=qz %f" in entry and "image/jpeg;" in entry and "image/tiff;" in entry and "Icon=qz" in entry
    for name in ("qz.32", "qz.exe", "qzconfig.exe", "install"):
        sections = subprocess.run(["readelf", "-S", "-W", str(root / "usr" / "lib" / "qz" / name)],
                                  capture_output=True, text=True, check=True).stdout
        assert ".symtab" not in sections and ".debug_" not in sections, name
    page = subprocess.run(["gzip", "-dc", str(root / "usr" / "share" / "man" / "man1" / "qz.1.gz")],
                          capture_output=True, text=True, check=True).stdout
    assert page.startswith(".TH QZ 1") and r"\-\-batch" in page


def test_lintian_finds_no_error_in_the_package(unpacked):
    if not shutil.which("lintian"):
        pytest.skip("lintian is not installed (scripts/install-deps installs it)")
    root, _ = unpacked
    (deb,) = root.parent.joinpath("out").glob("qz_*.deb")
    checked = subprocess.run(["lintian", "--no-tag-display-limit", str(deb)], capture_output=True, text=True,
                             timeout=600)
    errors = [line for line in checked.stdout.splitlines() if line.startswith("E:")]
    assert errors == [], checked.stdout
    assert (root / "usr" / "share" / "doc" / "qz" / "copyright").is_file()
