# Test-only drivers (not shipped).
add_executable(qzconv tests/tools/qzconv.cpp)
target_link_libraries(qzconv PRIVATE qz_app)

# A text-screen program on the text console (entry box, list, beep, wait), driven by the console
# tests headless and in tmux: build/console_probe.
add_executable(console_probe tests/tools/console_probe.cpp)
target_link_libraries(console_probe PRIVATE qz_ui)
