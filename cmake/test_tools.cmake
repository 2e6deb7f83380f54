# Test-only drivers (not shipped).
add_executable(qzconv tests/tools/qzconv.cpp)
target_link_libraries(qzconv PRIVATE qz_app)

# qz.32 built on the sanitized library, for fuzzing and monkey tests by hand: build/san/qz.32.
add_executable(qz32_san app/main.cpp)
target_link_libraries(qz32_san PRIVATE qz_app_san)
set_target_properties(qz32_san PROPERTIES OUTPUT_NAME qz.32 RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/san)

# The converter driver on the sanitized library, for fuzzing the readers and writers: build/san/qzconv.
add_executable(qzconv_san tests/tools/qzconv.cpp)
target_link_libraries(qzconv_san PRIVATE qz_app_san)
set_target_properties(qzconv_san PROPERTIES OUTPUT_NAME qzconv RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/san)

# A text-screen program on the text console (entry box, list, beep, wait), driven by the console
# tests headless and in tmux: build/console_probe.
add_executable(console_probe tests/tools/console_probe.cpp)
target_link_libraries(console_probe PRIVATE qz_ui)
