# The fuzz targets and the layer each links: fuzz/<name>_fuzz.cpp. Read by fuzz/fuzz.cmake (the
# libFuzzer programs of build-fuzz/) and by CMakeLists.txt (the replay of the regression inputs
# in tests/fuzz/<name>/ that `make test` runs).
set(QZ_FUZZ_TARGETS
  native=formats stack=processing gif=formats bmp=formats pcx=formats tiff=formats jpeg=formats
  ascii=formats png=formats palette=formats kernel=formats filter=app help=app bitmaps=app config=base macro=app
  expression=app tokenize=base pattern=ui paths=platform script=platform)
