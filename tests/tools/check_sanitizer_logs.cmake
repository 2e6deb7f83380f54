# Script mode: fails, printing them, when the sanitizers wrote any report into LOGS during the
# test run of the sanitized tree (run as the cleanup of the fixture every test requires).
file(GLOB reports "${LOGS}/*")
if(reports)
  foreach(report ${reports})
    file(READ ${report} text)
    message("${report}:\n${text}")
  endforeach()
  list(LENGTH reports count)
  message(FATAL_ERROR "${count} sanitizer report(s) in ${LOGS}")
endif()
message("no sanitizer reports")
